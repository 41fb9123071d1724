#include "utils/platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "utils/files/io_error.hpp"
#include "utils/platform/posix/unique_fd.hpp"

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

class Remover {
 public:
  // The first failure, as "cannot remove <path>: <reason>".
  std::optional<std::string> first_error;

  void fail(const fs::path& path, int err) {
    if (!first_error) first_error = "cannot remove " + path.string() + ": " + files::io_reason(std::error_code(err, std::generic_category()));
  }

  // Removes `name` inside the folder `parent_fd`. Every step works on descriptors relative to an opened
  // folder with O_NOFOLLOW, so a link swapped in during the walk cannot lead outside it.
  void remove_entry(int parent_fd, const char* name, const fs::path& path) {
    if (::unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return;
    if (errno != EISDIR && errno != EPERM) {  // Linux reports EISDIR for folders; other systems EPERM
      fail(path, errno);
      return;
    }
    posix::UniqueFd fd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      fail(path, errno == ENOTDIR || errno == ELOOP ? EPERM : errno);
      return;
    }
    remove_children(std::move(fd), path);
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) fail(path, errno);
  }

  // Removes everything inside the opened folder `fd`.
  void remove_children(posix::UniqueFd fd, const fs::path& path) {
    // A read-only folder would refuse to let its entries go.
    ::fchmod(fd.get(), S_IRWXU);
    // The listing stream gets its own descriptor, so `fd` stays valid for the removals below and is
    // closed by its owner whatever happens.
    posix::UniqueFd listing(::dup(fd.get()));
    DIR* opened = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (opened == nullptr) {
      fail(path, errno);
      return;
    }
    std::unique_ptr<DIR, decltype(&::closedir)> dir(opened, &::closedir);
    (void)listing.release();  // the stream owns it now
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir.get())) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    dir.reset();
    // Remove after listing: unlinking while readdir walks the same stream may skip entries.
    for (const auto& n : names) remove_entry(fd.get(), n.c_str(), path / n);
  }
};

}  // namespace

std::expected<void, std::string> remove_directory_tree(const fs::path& dir) {
  fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  fs::path name = dir.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected("cannot remove " + dir.string() + ": not a removable folder path");
  }
  posix::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) {
    if (errno == ENOENT) return {};
    return std::unexpected("cannot remove " + dir.string() + ": " + files::last_os_error());
  }
  Remover remover;
  remover.remove_entry(parent_fd.get(), name.c_str(), dir);
  if (remover.first_error) return std::unexpected(*remover.first_error);
  return {};
}

}  // namespace talven::platform
