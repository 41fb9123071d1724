#include "utils/platform/file_sync.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/files/io_error.hpp"

namespace talven::platform {

WritableFile::~WritableFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<void, std::string> WritableFile::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::last_os_error());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> WritableFile::sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(files::last_os_error());
  return {};
}

std::expected<void, std::string> WritableFile::close() {
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) return std::unexpected(files::last_os_error());
  return {};
}

std::expected<WritableFile, std::string> open_for_write(const std::filesystem::path& path, bool owner_only) {
  mode_t mode = owner_only ? 0600 : 0644;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(files::last_os_error());
  if (owner_only && ::fchmod(fd, 0600) != 0) {
    auto reason = files::last_os_error();
    ::close(fd);
    return std::unexpected(reason);
  }
  return WritableFile(fd);
}

std::expected<WritableFile, std::string> open_for_append(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(files::last_os_error());
  return WritableFile(fd);
}

std::expected<WritableFile, std::string> create_new_for_write(const std::filesystem::path& path, bool owner_only) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0644);
  if (fd < 0) return std::unexpected(files::last_os_error());
  return WritableFile(fd);
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace talven::platform
