// The single-instance endpoint on Linux: a lock file and a Unix domain socket in a folder only this user
// can enter ($XDG_RUNTIME_DIR/dev.talven.desktop, else /tmp/talven-<uid>/dev.talven.desktop). The lock
// (flock, released by the kernel however the process ends) says who is first, so a socket file left by a
// crashed instance is recognised as stale and replaced instead of blocking every later start.
#include "utils/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "utils/files/io_error.hpp"

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr auto kConnectPatience = std::chrono::seconds(10);
constexpr int kIoTimeoutSeconds = 10;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string os_error(const std::string& what) { return what + ": " + files::last_os_error(); }

// Creates the folder owner-only, or checks that an existing one is a real folder of this user that nobody
// else can enter: the socket in it carries sign-in codes.
std::expected<void, std::string> ensure_private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error("cannot create " + dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error("cannot inspect " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::unexpected(dir.string() + " is not a folder owned by this user");
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(os_error("cannot make " + dir.string() + " private"));
  }
  return {};
}

std::expected<fs::path, std::string> endpoint_folder() {
  fs::path base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    base = runtime;
  } else {
    base = fs::temp_directory_path() / ("talven-" + std::to_string(::geteuid()));
    if (auto ok = ensure_private_folder(base); !ok) return std::unexpected(ok.error());
  }
  fs::path dir = base / "dev.talven.desktop";
  if (auto ok = ensure_private_folder(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path)) return std::unexpected("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

void set_io_timeouts(int fd) {
  timeval tv{};
  tv.tv_sec = kIoTimeoutSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer closes its side; none on error, time-out or an oversized message.
std::optional<std::string> read_to_end(int fd, std::size_t limit) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

std::expected<void, std::string> hand_over(const sockaddr_un& addr, const LaunchMessage& message) {
  // The first instance holds the lock from before it listens; give it a moment to get there.
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(os_error("cannot create a socket"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      set_io_timeouts(fd.get());
      if (!write_all(fd.get(), encode_launch_message(message))) {
        return std::unexpected(os_error("cannot send the arguments to the running instance"));
      }
      ::shutdown(fd.get(), SHUT_WR);
      auto reply = read_to_end(fd.get(), 64);
      if (!reply || reply->rfind("ok", 0) != 0) {
        return std::unexpected(std::string("the running instance did not confirm the hand-over"));
      }
      return {};
    }
    if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN) {
      return std::unexpected(os_error("cannot reach the running instance"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(std::string("the running instance does not answer"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string current_dir() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

struct SingleInstance::Impl {
  Fd lock;
  Fd listener;
  Fd wake_read;
  Fd wake_write;
  fs::path socket_path;
  std::mutex mutex;
  std::thread thread;
  std::atomic<bool> released{false};

  void serve(const std::function<void(LaunchMessage)>& on_launch) {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (fds[1].revents & POLLIN) != 0 || released.load()) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      set_io_timeouts(client.get());
      auto text = read_to_end(client.get(), kMaxMessageBytes);
      if (!text) continue;
      auto message = decode_launch_message(*text);
      if (!message) continue;
      on_launch(std::move(*message));
      write_all(client.get(), "ok\n");
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
  release();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void SingleInstance::listen(std::function<void(LaunchMessage)> on_launch) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->thread.joinable() || impl_->released) return;
  impl_->thread = std::thread([impl = impl_.get(), on_launch = std::move(on_launch)] { impl->serve(on_launch); });
}

void SingleInstance::release() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->released.exchange(true)) return;
  if (impl_->wake_write) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(impl_->wake_write.get(), &byte, 1);
  }
  // Unlink before the lock goes, so the next first instance never finds this socket.
  ::unlink(impl_->socket_path.c_str());
  impl_->lock.reset();
}

std::expected<InstanceClaim, std::string> claim_single_instance(const fs::path& app_data_dir,
                                                                const LaunchMessage& message) {
  auto dir = endpoint_folder();
  if (!dir) return std::unexpected(dir.error());
  std::string key = instance_key(app_data_dir);
  fs::path lock_path = *dir / (key + ".lock");
  fs::path socket_path = *dir / (key + ".sock");
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());

  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(os_error("cannot open " + lock_path.string()));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(os_error("cannot lock " + lock_path.string()));
    LaunchMessage m = message;
    if (m.cwd.empty()) m.cwd = current_dir();
    if (auto sent = hand_over(*addr, m); !sent) return std::unexpected(sent.error());
    return InstanceClaim{HandedOver{}};
  }

  auto impl = std::make_unique<SingleInstance::Impl>();
  impl->lock = std::move(lock);
  impl->socket_path = socket_path;
  // Whatever is there was left by an instance that no longer holds the lock.
  ::unlink(socket_path.c_str());
  impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listener) return std::unexpected(os_error("cannot create a socket"));
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return std::unexpected(os_error("cannot bind " + socket_path.string()));
  }
  if (::listen(impl->listener.get(), 16) != 0) return std::unexpected(os_error("cannot listen on " + socket_path.string()));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error("cannot create a pipe"));
  impl->wake_read = Fd(pipe_fds[0]);
  impl->wake_write = Fd(pipe_fds[1]);
  return InstanceClaim{std::make_unique<SingleInstance>(std::move(impl))};
}

}  // namespace talven::platform
