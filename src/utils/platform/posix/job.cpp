#include "utils/platform/job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/platform/posix/watchdog.hpp"

namespace talven::platform {

namespace {

std::atomic<int> g_pipe_write{-1};
std::atomic<pid_t> g_watchdog{-1};
std::once_flag g_once;

// ---- the watchdog process
//
// It is forked from a multi-threaded process and never execs, so it may only use async-signal-safe
// calls: plain system calls on a fixed table, no allocation, no locks, no logging.

constexpr std::size_t kMaxGroups = 8192;
constexpr int kPruneIntervalMs = 2000;
pid_t g_groups[kMaxGroups];  // touched only inside the watchdog
std::size_t g_group_count = 0;

void prune_ended_groups() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < g_group_count; ++i) {
    // A group that no longer exists is forgotten, so its number cannot later stand for someone else's.
    if (::kill(-g_groups[i], 0) == 0 || errno != ESRCH) g_groups[kept++] = g_groups[i];
  }
  g_group_count = kept;
}

void remember_group(pid_t group) {
  if (group <= 1) return;
  for (std::size_t i = 0; i < g_group_count; ++i) {
    if (g_groups[i] == group) return;
  }
  if (g_group_count == kMaxGroups) prune_ended_groups();
  if (g_group_count < kMaxGroups) g_groups[g_group_count++] = group;
}

[[noreturn]] void watchdog_main(int read_fd) {
  // Its own session: a terminal's Ctrl+C or hang-up, meant for the application, must not end the
  // watchdog before the application is gone. It ignores the usual stop requests for the same reason and
  // ends only when the pipe closes.
  ::setsid();
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2}) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    ::sigaction(sig, &sa, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_NAME, "talven-watchdog", 0, 0, 0);

  // Hold nothing of the application's: not its IPC listener, log file or children's pipes.
  int keep = read_fd;
  if (keep != 3) {
    ::dup2(keep, 3);
    keep = 3;
  }
  ::close_range(0, 2, 0);
  ::close_range(4, ~0U, 0);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd == 0) {
    ::dup2(0, 1);
    ::dup2(0, 2);
  }

  unsigned char pending[sizeof(std::int32_t)];
  std::size_t pending_len = 0;
  for (;;) {
    struct pollfd pfd {keep, POLLIN, 0};
    int ready = ::poll(&pfd, 1, kPruneIntervalMs);
    if (ready == 0) {
      prune_ended_groups();
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    unsigned char buf[512];
    ssize_t n = ::read(keep, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the application is gone
    for (ssize_t i = 0; i < n; ++i) {
      pending[pending_len++] = buf[i];
      if (pending_len == sizeof pending) {
        std::int32_t group = 0;
        for (std::size_t k = 0; k < sizeof pending; ++k) reinterpret_cast<unsigned char*>(&group)[k] = pending[k];
        remember_group(group);
        pending_len = 0;
      }
    }
  }
  for (std::size_t i = 0; i < g_group_count; ++i) ::kill(-g_groups[i], SIGKILL);
  ::_exit(0);
}

}  // namespace

namespace posix {
pid_t cleanup_watchdog_pid() { return g_watchdog.load(); }
}  // namespace posix

namespace job {

void create_cleanup_job() {
  std::call_once(g_once, [] {
    auto& log = logging::get(log_target::kJob);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      log.error("Failed to start the cleanup watchdog: {}", files::last_os_error());
      return;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
      log.error("Failed to start the cleanup watchdog: {}", files::last_os_error());
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) watchdog_main(fds[0]);
    ::close(fds[0]);
    g_pipe_write.store(fds[1]);
    g_watchdog.store(pid);
    log.info("Cleanup watchdog started (pid {}): assigned process groups are killed when the application exits", pid);
  });
}

bool is_active() { return g_pipe_write.load() >= 0; }

void assign(std::uint32_t pid) {
  int fd = g_pipe_write.load();
  if (fd < 0) return;
  auto& log = logging::get(log_target::kJob);
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
    log.warn("job::assign: failed to assign process {} to job: {}", pid, "not a valid process id");
    return;
  }
  auto p = static_cast<pid_t>(pid);
  pid_t group = ::getpgid(p);
  if (group < 0) {
    log.warn("job::assign: failed to assign process {} to job: {}", pid, files::last_os_error());
    return;
  }
  if (group != p) {
    log.warn("job::assign: failed to assign process {} to job: {}", pid,
             "it does not lead its own process group (start it with assign_to_job)");
    return;
  }
  std::int32_t record = p;
  // One write of four bytes: pipe writes up to PIPE_BUF are atomic, so concurrent assigns never mix.
  ssize_t n = 0;
  do {
    n = ::write(fd, &record, sizeof record);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof record)) {
    log.warn("job::assign: failed to assign process {} to job: {}", pid,
             n < 0 ? files::last_os_error() : std::string("short write to the watchdog"));
    return;
  }
  log.info("job::assign: process {} added to cleanup job", pid);
}

}  // namespace job

}  // namespace talven::platform
