#include "support/stalled_write.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace talven::testing {

StalledWrite::StalledWrite(std::filesystem::path path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
  // Opened for reading without blocking, so the writer's open for writing succeeds at once.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("open fifo: ") + std::strerror(errno));
}

StalledWrite::~StalledWrite() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ec;
  if (std::filesystem::is_fifo(path_, ec)) std::filesystem::remove(path_, ec);
}

std::optional<std::string> StalledWrite::wait_for_partial(std::size_t min_bytes, std::chrono::milliseconds timeout) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (got.size() < min_bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    if (ready <= 0) continue;
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no writer yet
  }
  return got;
}

void StalledWrite::leave_file(const std::string& bytes) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::filesystem::remove(path_);
  write_text(path_, bytes);
}

}  // namespace talven::testing
