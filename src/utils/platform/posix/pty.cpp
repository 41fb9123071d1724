#include "utils/platform/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "utils/files/io_error.hpp"
#include "utils/platform/posix/spawn_internal.hpp"
#include "utils/text/utf8.hpp"

namespace talven::platform {

using posix::UniqueFd;

namespace {

class PosixPty final : public PseudoTerminal {
 public:
  PosixPty(UniqueFd master, UniqueFd wake_read, UniqueFd wake_write, Child child)
      : master_(std::move(master)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        child_(std::move(child)) {}

  // The master is non-blocking: a program that stops reading its input fills the terminal's buffer, and
  // the write then waits in poll, where stop_reading() can end it, instead of in write(2) for good.
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(write_mutex_);
    const auto* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(master_.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return std::unexpected(files::last_os_error());
        struct pollfd fds[2] = {{master_.get(), POLLOUT, 0}, {wake_read_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return std::unexpected(files::last_os_error());
        if (fds[1].revents != 0) return std::unexpected(std::string("the terminal is closing"));
        continue;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return {};
  }

  // Writes to the master go straight to the line discipline: nothing is buffered here.
  std::expected<void, std::string> flush() override { return {}; }

  std::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols) override {
    struct winsize ws {};
    ws.ws_row = rows;
    ws.ws_col = cols;
    // The kernel sends SIGWINCH to the terminal's foreground process group, so `stty size` and full-screen
    // programs see the new size at once.
    if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(files::last_os_error());
    return {};
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      struct pollfd fds[2] = {{master_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(files::last_os_error());
      }
      if (fds[1].revents != 0) return 0;
      if (fds[0].revents == 0) continue;
      ssize_t n = ::read(master_.get(), buffer.data(), buffer.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return 0;
      if (errno == EINTR || errno == EAGAIN) continue;
      // EIO: the last process holding the terminal's slave side has ended; that is the end of output.
      if (errno == EIO) return 0;
      return std::unexpected(files::last_os_error());
    }
  }

  void stop_reading() override {
    char byte = 1;
    (void)!::write(wake_write_.get(), &byte, 1);
  }

  std::optional<std::uint32_t> pid() const override { return child_.pid(); }

  std::expected<void, std::string> kill() override { return child_.kill(); }

  void kill_tree() override { child_.kill_tree(); }

 private:
  UniqueFd master_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  Child child_;
  std::mutex write_mutex_;
};

}  // namespace

std::filesystem::path default_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && *shell != '\0' && text::is_valid_utf8(shell)) return shell;
  return "/bin/sh";
}

std::expected<std::unique_ptr<PseudoTerminal>, PtyStartError> start_pty(const PtyOptions& options) {
  using Step = PtyStartError::Step;
  auto fail = [](Step step, std::string reason) { return std::unexpected(PtyStartError{step, std::move(reason)}); };

  // Both sides are close-on-exec from the moment they exist: a child started by another thread at the
  // same time (a dev server, a chat turn) must never inherit this terminal. The shell gets its own
  // copies as its standard streams.
  int master_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd < 0) return fail(Step::Open, files::last_os_error());
  UniqueFd master(master_fd);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return fail(Step::Open, files::last_os_error());
  master = posix::above_stdio(std::move(master));
  if (int flags = ::fcntl(master.get(), F_GETFL); flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(Step::Open, files::last_os_error());
  }
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return fail(Step::Open, files::last_os_error());
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) return fail(Step::Open, files::last_os_error());
  struct winsize ws {};
  ws.ws_row = options.rows;
  ws.ws_col = options.cols;
  if (::ioctl(slave.get(), TIOCSWINSZ, &ws) != 0) return fail(Step::Open, files::last_os_error());

  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail(Step::Reader, files::last_os_error());
  UniqueFd wake_read(wake[0]);
  UniqueFd wake_write(wake[1]);

  posix::RawSpawn spec;
  // The shell and whatever it starts, even a daemon that leaves the terminal's session, end with the
  // application (job.hpp).
  spec.envp = posix::child_environment(options.env, true);
  auto path = posix::resolve_program(options.program, spec.envp, options.cwd);
  if (!path) return fail(Step::Spawn, path.error());
  spec.path = *path;
  spec.argv.push_back(options.program.string());
  spec.argv.insert(spec.argv.end(), options.args.begin(), options.args.end());
  spec.cwd = options.cwd;
  spec.new_session = true;
  spec.controlling_tty = name;
  auto pid = posix::raw_spawn(spec);
  if (!pid) return fail(Step::Spawn, pid.error());
  // The shell has its own slave descriptors now. Keeping ours would stop the master from ever reporting
  // the end of output after the shell exits.
  slave.reset();
  return std::make_unique<PosixPty>(std::move(master), std::move(wake_read), std::move(wake_write),
                                    posix::adopt_child(*pid));
}

}  // namespace talven::platform
