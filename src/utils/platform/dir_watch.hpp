#pragma once
// Watching a folder tree for changes: the built-in hot-reload watcher of the dev server rebuilds a
// project when one of its source files changes.
//
// Linux: inotify, one watch per folder (folders created later are added as they appear). Windows:
// ReadDirectoryChangesW on the root with the whole subtree. Either way the caller gets paths relative to
// the root and decides which of them matter; folders the `skip_dir` predicate rejects are not watched
// where the system allows that (Linux), and their changes are never reported.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talven::platform {

class DirWatch {
 public:
  // Given a folder's path relative to the root ("web/static"), true when nothing below it is watched.
  using SkipDir = std::function<bool(const std::filesystem::path& relative)>;

  // Starts watching `root` and every folder below it that `skip_dir` lets through. Error: the system's
  // reason, when the root cannot be watched.
  [[nodiscard]] static std::expected<std::unique_ptr<DirWatch>, std::string> open(const std::filesystem::path& root,
                                                                                   SkipDir skip_dir);

  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;
  ~DirWatch();

  // Blocks until something below the root changes, `timeout` passes (none: no limit) or wake() is
  // called. Returns the paths that changed (files or folders, created, written, renamed or removed),
  // relative to the root; empty after a timeout or a wake. An empty path in the list means "changes were
  // lost" (the system's event queue overflowed): treat everything as changed.
  [[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> wait(
      std::optional<std::chrono::milliseconds> timeout);

  // Makes a wait() in progress (or the next one) return at once. Safe from any thread.
  void wake();

  struct Impl;

 private:
  explicit DirWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talven::platform
