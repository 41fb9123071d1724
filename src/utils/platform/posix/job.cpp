#include "utils/platform/job.hpp"

#include <dirent.h>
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
// calls: plain system calls on fixed tables, no allocation, no locks, no stdio, no logging.

constexpr std::size_t kMaxGroups = 8192;
constexpr std::size_t kMaxProcesses = 65536;
constexpr int kPruneIntervalMs = 2000;

pid_t g_groups[kMaxGroups];  // the assigned children; each leads its own process group
std::size_t g_group_count = 0;

struct ProcEntry {
  pid_t pid;
  pid_t ppid;
  pid_t pgrp;
};
ProcEntry g_table[kMaxProcesses];  // one /proc scan
std::size_t g_table_count = 0;
pid_t g_doomed[kMaxProcesses];     // processes already stopped, to be killed
std::size_t g_doomed_count = 0;

bool parse_int(const char*& p, const char* end, long& out) {
  while (p < end && *p == ' ') ++p;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p >= end || *p < '0' || *p > '9') return false;
  long v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  out = negative ? -v : v;
  return true;
}

// "/proc/<pid>/stat" -> parent and group; false for a process that is gone or has already ended.
bool read_proc_stat(pid_t pid, pid_t& ppid, pid_t& pgrp) {
  char path[40] = "/proc/";
  char digits[16];
  int n = 0;
  for (long v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::size_t len = 6;
  while (n > 0) path[len++] = digits[--n];
  const char* tail = "/stat";
  for (std::size_t i = 0; tail[i] != '\0'; ++i) path[len++] = tail[i];
  path[len] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (got <= 0) return false;
  const char* end = buf + got;
  const char* p = end;
  while (p > buf && *(p - 1) != ')') --p;  // the fields follow the command name's last ')'
  if (p == buf) return false;
  while (p < end && *p == ' ') ++p;
  if (p >= end || *p == 'Z' || *p == 'X') return false;
  ++p;
  long parent = 0;
  long group = 0;
  if (!parse_int(p, end, parent) || !parse_int(p, end, group)) return false;
  ppid = static_cast<pid_t>(parent);
  pgrp = static_cast<pid_t>(group);
  return true;
}

void scan_processes() {
  g_table_count = 0;
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buf[8192];
  for (;;) {
    ssize_t n = ::getdents64(dir, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buf + off);
      off += entry->d_reclen;
      long pid = 0;
      const char* name = entry->d_name;
      const char* name_end = name;
      while (*name_end != '\0') ++name_end;
      if (!parse_int(name, name_end, pid) || name != name_end || pid <= 1) continue;
      pid_t ppid = 0;
      pid_t pgrp = 0;
      if (g_table_count < kMaxProcesses && read_proc_stat(static_cast<pid_t>(pid), ppid, pgrp)) {
        g_table[g_table_count++] = {static_cast<pid_t>(pid), ppid, pgrp};
      }
    }
  }
  ::close(dir);
}

bool contains(const pid_t* list, std::size_t count, pid_t pid) {
  for (std::size_t i = 0; i < count; ++i) {
    if (list[i] == pid) return true;
  }
  return false;
}

// Whether an assigned group still has a member, or its leader still runs (in another group).
bool group_alive(pid_t group) {
  return ::kill(-group, 0) == 0 || errno != ESRCH || ::kill(group, 0) == 0 || errno != ESRCH;
}

void prune_ended_groups() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < g_group_count; ++i) {
    // A group that no longer exists is forgotten, so its number cannot later stand for someone else's.
    if (group_alive(g_groups[i])) g_groups[kept++] = g_groups[i];
  }
  g_group_count = kept;
}

void remember_group(pid_t group) {
  if (group <= 1 || contains(g_groups, g_group_count, group)) return;
  if (g_group_count == kMaxGroups) prune_ended_groups();
  if (g_group_count < kMaxGroups) g_groups[g_group_count++] = group;
}

// The application is gone: end every assigned group and every descendant of its members, even those that
// moved to a group or session of their own (a hot-reload tool running the server on a terminal of its
// own). Each found process is stopped at once, so none can fork away, and the scan repeats until nothing
// new turns up; then all of them are killed.
void kill_assigned_trees() {
  pid_t self = ::getpid();
  for (int round = 0; round < 100; ++round) {
    scan_processes();
    bool grew = false;
    for (bool more = true; more;) {
      more = false;
      for (std::size_t i = 0; i < g_table_count; ++i) {
        const ProcEntry& e = g_table[i];
        if (e.pid == self || contains(g_doomed, g_doomed_count, e.pid)) continue;
        bool assigned = contains(g_groups, g_group_count, e.pgrp) || contains(g_groups, g_group_count, e.pid);
        if (!assigned && !contains(g_doomed, g_doomed_count, e.ppid)) continue;
        if (g_doomed_count == kMaxProcesses) break;
        ::kill(e.pid, SIGSTOP);
        g_doomed[g_doomed_count++] = e.pid;
        more = true;
        grew = true;
      }
    }
    if (!grew) break;
  }
  for (std::size_t i = 0; i < g_group_count; ++i) ::kill(-g_groups[i], SIGKILL);
  for (std::size_t i = 0; i < g_doomed_count; ++i) ::kill(g_doomed[i], SIGKILL);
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
  kill_assigned_trees();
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
