#pragma once
// Low-level file writing with durability: open with chosen permissions, write, flush to disk, and flush a
// folder's entry list after a rename.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace talven::platform {

class WritableFile {
 public:
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  WritableFile(WritableFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  WritableFile& operator=(WritableFile&&) = delete;
  WritableFile(const WritableFile&) = delete;
  ~WritableFile();

  [[nodiscard]] std::expected<void, std::string> write_all(std::string_view bytes);
  [[nodiscard]] std::expected<void, std::string> sync();
  [[nodiscard]] std::expected<void, std::string> close();

 private:
  std::intptr_t handle_;
};

// Creates or truncates. owner_only: mode 0600 on POSIX from the first byte (the file is created with that
// mode and an existing file's mode is narrowed before anything is written); on Windows the per-user
// folders already restrict access.
[[nodiscard]] std::expected<WritableFile, std::string> open_for_write(const std::filesystem::path& path,
                                                                      bool owner_only);

// Opens for appending, creating the file when missing: every write lands at its end, whoever else appends.
[[nodiscard]] std::expected<WritableFile, std::string> open_for_append(const std::filesystem::path& path);
// Creates a file that must not exist yet (O_EXCL; Windows CREATE_NEW), for temporary files whose names
// are chosen at random: an existing file of the name is an error ("File exists (os error 17)") and is left
// untouched, so two writers can never share one.
[[nodiscard]] std::expected<WritableFile, std::string> create_new_for_write(const std::filesystem::path& path,
                                                                            bool owner_only);

// Flushes a folder so a rename inside it survives a crash. Failures are ignored: not every file system
// supports it.
void sync_folder(const std::filesystem::path& folder);

}  // namespace talven::platform
