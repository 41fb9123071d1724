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
#include "utils/platform/random.hpp"

namespace talven::platform {

namespace {

std::atomic<int> g_pipe_write{-1};
std::atomic<pid_t> g_watchdog{-1};
std::once_flag g_once;

// "TALVEN_CLEANUP_JOB=<random>": every assigned child and terminal shell starts with it in its environment,
// and passes it on to its own children. Written once before the watchdog is forked.
constexpr std::string_view kMarkerName = "TALVEN_CLEANUP_JOB=";
constexpr std::size_t kMarkerNameLength = kMarkerName.size();
constexpr std::size_t kMarkerRandomBytes = 16;
char g_marker[kMarkerNameLength + 2 * kMarkerRandomBytes + 1];
std::size_t g_marker_length = 0;
std::atomic<bool> g_marker_ready{false};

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
  bool marked;  // started with the application's marker (see carries_marker)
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

// "/proc/<pid>/<tail>" into `path` (at least 48 bytes).
void proc_path(pid_t pid, const char* tail, char* path) {
  const char* head = "/proc/";
  std::size_t len = 0;
  while (head[len] != '\0') {
    path[len] = head[len];
    ++len;
  }
  char digits[16];
  int n = 0;
  for (long v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) path[len++] = digits[--n];
  for (std::size_t i = 0; tail[i] != '\0' && len < 47; ++i) path[len++] = tail[i];
  path[len] = '\0';
}

// "/proc/<pid>/stat" -> parent and group; false for a process that is gone or has already ended.
bool read_proc_stat(pid_t pid, pid_t& ppid, pid_t& pgrp) {
  char path[48];
  proc_path(pid, "/stat", path);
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

// Whether the process started with this application's marker among its environment entries. Read as a
// stream: an environment may be larger than any fixed buffer. Another user's process cannot be read and
// never matches.
bool carries_marker(pid_t pid) {
  if (g_marker_length == 0) return false;
  char path[48];
  proc_path(pid, "/environ", path);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  std::size_t matched = 0;  // bytes of the current entry that equal the marker's beginning
  bool matching = true;     // the current entry still equals the marker so far
  char buf[4096];
  for (std::size_t total = 0; !found && total < (std::size_t{8} << 20);) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
    for (ssize_t i = 0; i < got && !found; ++i) {
      char c = buf[i];
      if (c == '\0') {
        found = matching && matched == g_marker_length;
        matched = 0;
        matching = true;
      } else if (matching) {
        matching = matched < g_marker_length && g_marker[matched] == c;
        if (matching) ++matched;
      }
    }
  }
  ::close(fd);
  return found || (matching && matched == g_marker_length);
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
        g_table[g_table_count++] = {static_cast<pid_t>(pid), ppid, pgrp, carries_marker(static_cast<pid_t>(pid))};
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
// own), and every process that carries the application's marker. The marker reaches what ancestry cannot:
// a daemon that left its session and whose parent ended (adopted by init before this runs, since the
// kernel re-parents the application's orphans as it exits), and a child started a moment before the
// application died, before it could be assigned. Each found process is stopped at once, so none can fork
// away, and the scan repeats until nothing new turns up (at least twice, so a child whose program was
// still being loaded during the first scan is seen with its own environment); then all are killed.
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
        bool assigned =
            e.marked || contains(g_groups, g_group_count, e.pgrp) || contains(g_groups, g_group_count, e.pid);
        if (!assigned && !contains(g_doomed, g_doomed_count, e.ppid)) continue;
        if (g_doomed_count == kMaxProcesses) break;
        ::kill(e.pid, SIGSTOP);
        g_doomed[g_doomed_count++] = e.pid;
        more = true;
        grew = true;
      }
    }
    if (!grew && round > 0) break;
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
std::string_view cleanup_job_marker() {
  return g_marker_ready.load() ? std::string_view(g_marker, g_marker_length) : std::string_view();
}
}  // namespace posix

namespace job {

void create_cleanup_job() {
  std::call_once(g_once, [] {
    auto& log = logging::get(log_target::kJob);
    std::byte random[kMarkerRandomBytes];
    secure_random_bytes(random);
    std::size_t len = 0;
    for (char c : kMarkerName) g_marker[len++] = c;
    for (std::byte b : random) {
      g_marker[len++] = "0123456789abcdef"[std::to_integer<unsigned>(b) >> 4];
      g_marker[len++] = "0123456789abcdef"[std::to_integer<unsigned>(b) & 15];
    }
    g_marker[len] = '\0';
    g_marker_length = len;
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
    g_marker_ready.store(true);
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
