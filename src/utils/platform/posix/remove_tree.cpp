#include "utils/platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "utils/files/io_error.hpp"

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
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      fail(path, errno == ENOTDIR || errno == ELOOP ? EPERM : errno);
      return;
    }
    remove_children(fd, path);  // takes ownership of fd
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) fail(path, errno);
  }

  // Removes everything inside the opened folder `fd` and closes it.
  void remove_children(int fd, const fs::path& path) {
    // A read-only folder would refuse to let its entries go.
    ::fchmod(fd, S_IRWXU);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      fail(path, errno);
      ::close(fd);
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    // Remove after listing: unlinking while readdir walks the same stream may skip entries.
    for (const auto& n : names) remove_entry(::dirfd(dir), n.c_str(), path / n);
    ::closedir(dir);
  }
};

}  // namespace

std::expected<void, std::string> remove_directory_tree(const fs::path& dir) {
  fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  fs::path name = dir.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected("cannot remove " + dir.string() + ": not a removable folder path");
  }
  int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) {
    if (errno == ENOENT) return {};
    return std::unexpected("cannot remove " + dir.string() + ": " + files::last_os_error());
  }
  Remover remover;
  remover.remove_entry(parent_fd, name.c_str(), dir);
  ::close(parent_fd);
  if (remover.first_error) return std::unexpected(*remover.first_error);
  return {};
}

}  // namespace talven::platform
