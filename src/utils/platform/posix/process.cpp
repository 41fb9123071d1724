#include "utils/platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
// glibc 2.36 (Debian 12) declares the pidfd functions without C linkage; the wrapper can go once the
// oldest supported glibc is 2.37 or later, where the header has its own.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "utils/files/io_error.hpp"
#include "utils/platform/job.hpp"
#include "utils/platform/kill.hpp"
#include "utils/platform/posix/spawn_internal.hpp"

namespace talven::platform {

using posix::UniqueFd;

// ---- pipes

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PipeReader::~PipeReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<std::size_t, std::string> PipeReader::read(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(files::last_os_error());
  }
}

std::expected<std::string, std::string> PipeReader::read_to_end() {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PipeWriter::~PipeWriter() { close(); }

void PipeWriter::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

std::expected<void, std::string> PipeWriter::write_all(std::string_view bytes) {
  if (handle_ < 0) return std::unexpected(std::string("the pipe is closed"));
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// ---- child

struct Child::State {
  pid_t pid = -1;
  // A descriptor for the process itself (Linux 5.3 and later; -1 where the kernel has none). Signals and
  // waits go through it, so they can only ever reach this process, never one that got its id later.
  UniqueFd pidfd;
  std::mutex mutex;
  // Set once the child has been reaped; from then on its pid is never signalled again.
  std::optional<ExitStatus> status;
  std::optional<PipeWriter> in;
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
};

namespace {

ExitStatus decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
  return s;
}

// Reaps the child if it has ended. Caller holds state.mutex.
std::expected<bool, std::string> reap_if_ended(Child::State& state, bool block) {
  if (state.status) return true;
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(state.pid, &raw, block ? 0 : WNOHANG);
    if (r == state.pid) {
      state.status = decode(raw);
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    return std::unexpected(files::last_os_error());
  }
}

std::expected<ExitStatus, std::string> wait_state(Child::State& state) {
  {
    std::lock_guard lock(state.mutex);
    if (state.status) return *state.status;
  }
  // Wait without reaping, so a concurrent kill() (which takes the mutex and checks `status`) can never
  // signal a recycled pid: until waitpid below runs, the pid stays taken by the zombie.
  siginfo_t info{};
  int rc = 0;
  const bool by_pidfd = state.pidfd.get() >= 0;
  do {
    rc = by_pidfd ? ::waitid(P_PIDFD, static_cast<id_t>(state.pidfd.get()), &info, WEXITED | WNOWAIT)
                  : ::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  std::string wait_error = rc != 0 ? files::last_os_error() : std::string();
  std::lock_guard lock(state.mutex);
  if (state.status) return *state.status;
  if (rc != 0) return std::unexpected(wait_error);
  auto reaped = reap_if_ended(state, true);
  if (!reaped) return std::unexpected(reaped.error());
  return *state.status;
}

}  // namespace

Child::Child(std::shared_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Child dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->in.reset();
    state_->out.reset();
    state_->err.reset();
    if (state_->status) return;
    if (auto ended = reap_if_ended(*state_, false); !ended || *ended) return;
  }
  // Still running and nobody will wait: reap it in the background when it ends, so it does not stay a
  // zombie (and keep looking alive to /proc scans) for the rest of the application's life.
  std::thread([state = state_] { (void)wait_state(*state); }).detach();
}

std::uint32_t Child::pid() const { return static_cast<std::uint32_t>(state_->pid); }

std::optional<PipeWriter> Child::take_stdin() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->in, std::nullopt);
}
std::optional<PipeReader> Child::take_stdout() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->out, std::nullopt);
}
std::optional<PipeReader> Child::take_stderr() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->err, std::nullopt);
}

std::expected<ExitStatus, std::string> Child::wait() { return wait_state(*state_); }

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
  std::lock_guard lock(state_->mutex);
  auto ended = reap_if_ended(*state_, false);
  if (!ended) return std::unexpected(ended.error());
  if (!*ended) return std::optional<ExitStatus>();
  return state_->status;
}

std::expected<void, std::string> Child::kill() {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return {};
  const int rc = state_->pidfd.get() >= 0 ? ::pidfd_send_signal(state_->pidfd.get(), SIGKILL, nullptr, 0)
                                          : ::kill(state_->pid, SIGKILL);
  if (rc != 0 && errno != ESRCH) return std::unexpected(files::last_os_error());
  return {};
}

void Child::kill_tree() {
  // Held across the whole tree kill: the child cannot be reaped meanwhile, so its id (and with it the
  // root of the tree) stays this process's, alive or a zombie, until every signal has been sent.
  std::lock_guard lock(state_->mutex);
  if (state_->status) return;
  kill_process_tree(static_cast<std::uint32_t>(state_->pid));
}

namespace posix {

UniqueFd open_pidfd(pid_t pid) {
  // Opened right after the start, while the unreaped child still holds its id.
  int fd = ::pidfd_open(pid, 0);
  return UniqueFd(fd >= 0 ? fd : -1);
}

Child adopt_child(pid_t pid) {
  auto state = std::make_shared<Child::State>();
  state->pid = pid;
  state->pidfd = open_pidfd(pid);
  return Child(std::move(state));
}

}  // namespace posix

// ---- spawn

namespace {

std::expected<UniqueFd, SpawnError> open_stdio_file(const Stdio& s, bool for_input) {
  int flags = O_CLOEXEC;
  if (for_input) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | (s.mode() == Stdio::FileMode::Append ? O_APPEND : O_TRUNC);
  }
  int fd = ::open(s.path().c_str(), flags, 0644);
  if (fd < 0) return std::unexpected(SpawnError{SpawnError::Step::OpenFile, s.path().string() + ": " + files::last_os_error()});
  return posix::above_stdio(UniqueFd(fd));
}

}  // namespace

std::expected<Child, SpawnError> spawn(const SpawnOptions& options) {
  auto start_error = [](std::string reason) { return std::unexpected(SpawnError{SpawnError::Step::Start, std::move(reason)}); };
  if (options.in.kind() == Stdio::Kind::SameAsStdout || options.out.kind() == Stdio::Kind::SameAsStdout) {
    return start_error("Stdio::same_as_stdout() is only for standard error");
  }

  posix::RawSpawn spec;
  spec.envp = posix::child_environment(options.env, options.assign_to_job);
  auto path = posix::resolve_program(options.program, spec.envp, options.cwd);
  if (!path) return start_error(path.error());
  spec.path = *path;
  spec.argv.push_back(options.program.string());
  spec.argv.insert(spec.argv.end(), options.args.begin(), options.args.end());
  spec.cwd = options.cwd;
  spec.new_process_group = options.new_process_group || options.assign_to_job;
  spec.end_with_parent = options.end_with_parent;

  auto state = std::make_shared<Child::State>();
  // Child-side descriptors: closed here once the child has its copies.
  UniqueFd child_side[3];
  const Stdio* streams[3] = {&options.in, &options.out, &options.err};
  for (int i = 0; i < 3; ++i) {
    const Stdio& s = *streams[i];
    auto idx = static_cast<std::size_t>(i);
    switch (s.kind()) {
      case Stdio::Kind::Inherit:
        spec.stdio[idx] = posix::kInheritFd;
        break;
      case Stdio::Kind::SameAsStdout:
        spec.stdio[idx] = posix::kSameAsStdoutFd;
        break;
      case Stdio::Kind::Null: {
        int fd = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0) return start_error("/dev/null: " + files::last_os_error());
        child_side[i] = posix::above_stdio(UniqueFd(fd));
        spec.stdio[idx] = child_side[i].get();
        break;
      }
      case Stdio::Kind::File: {
        auto fd = open_stdio_file(s, i == 0);
        if (!fd) return std::unexpected(fd.error());
        child_side[i] = std::move(*fd);
        spec.stdio[idx] = child_side[i].get();
        break;
      }
      case Stdio::Kind::Pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return start_error(files::last_os_error());
        UniqueFd read_end = posix::above_stdio(UniqueFd(fds[0]));
        UniqueFd write_end = posix::above_stdio(UniqueFd(fds[1]));
        if (i == 0) {
          child_side[i] = std::move(read_end);
          state->in.emplace(write_end.release());
        } else {
          child_side[i] = std::move(write_end);
          (i == 1 ? state->out : state->err).emplace(read_end.release());
        }
        spec.stdio[idx] = child_side[i].get();
        break;
      }
    }
  }

  auto pid = posix::raw_spawn(spec);
  if (!pid) return start_error(pid.error());
  state->pid = *pid;
  state->pidfd = posix::open_pidfd(*pid);
  if (options.assign_to_job) job::assign(static_cast<std::uint32_t>(*pid));
  return Child(std::move(state));
}

}  // namespace talven::platform
