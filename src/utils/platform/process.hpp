#pragma once
// The one way this application starts a child process. Everything that runs a program (tools, dev
// servers, agent CLIs, deploy scripts, installers) goes through `spawn` or `run_captured`; nothing else
// calls fork, exec, posix_spawn or CreateProcess.
//
// A child is described by a program and its arguments, never by a command line: on POSIX the arguments
// reach the program's argv unchanged; on Windows they are quoted into the CreateProcess command line by
// `quote_windows_command_line` (win_command_line.hpp) so the child's C run-time splits them back
// exactly.
//
// What every child gets, whatever the options:
// - the application's environment less every `TALVEN_IPC_*` variable (a fixed IPC token must not let
//   dev servers, agents or terminal shells drive the backend), with `env` applied on top (a caller that
//   starts another instance on purpose, a test harness say, may still set one);
// - on POSIX: every signal disposition back at its default (the application ignores SIGPIPE), an empty
//   signal mask, and no inherited descriptor other than its own standard streams, so a dev server never
//   holds the IPC port, the log file or another child's pipe;
// - on Windows: only its own standard handles are inherited.
//
// A program that cannot be started (missing, not executable, bad working directory) is an error carrying
// the system's reason ("No such file or directory (os error 2)"), never a child that exits with 127.
//
// Example, the dev server:
//
//   auto child = platform::spawn({
//       .program = go, .args = {"run", "."}, .env = env, .cwd = project_dir,
//       .out = platform::Stdio::file(project_dir / "server.log"),
//       .err = platform::Stdio::same_as_stdout(),
//       .hidden = true, .new_process_group = true, .assign_to_job = true});
//   if (!child) return ProjectError::ProcessError("Failed to start Go server: " + child.error().reason);
//   std::uint32_t pid = child->pid();
//   // Dropping `child` keeps the server running (it is reaped in the background when it ends).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven::platform {

// Variables set (a value) or removed (nullopt) on top of the application's environment. On Windows
// names match case-insensitively, as Windows itself treats them.
using EnvOverrides = std::map<std::string, std::optional<std::string>>;

// Where one standard stream of the child goes.
class Stdio {
 public:
  enum class Kind : std::uint8_t { Inherit, Null, Pipe, File, SameAsStdout };
  enum class FileMode : std::uint8_t { Truncate, Append };

  static Stdio inherit() { return Stdio(Kind::Inherit); }
  // /dev/null (NUL on Windows).
  static Stdio null() { return Stdio(Kind::Null); }
  // A pipe whose other end the Child owns (take_stdin / take_stdout / take_stderr).
  static Stdio pipe() { return Stdio(Kind::Pipe); }
  // A file, created when missing; truncated or appended to. Opened by spawn before the child starts.
  static Stdio file(std::filesystem::path path, FileMode mode = FileMode::Truncate) {
    Stdio s(Kind::File);
    s.path_ = std::move(path);
    s.mode_ = mode;
    return s;
  }
  // Standard error only: the same open file or pipe as standard output (one log for both streams).
  static Stdio same_as_stdout() { return Stdio(Kind::SameAsStdout); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] FileMode mode() const { return mode_; }

 private:
  explicit Stdio(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::filesystem::path path_;
  FileMode mode_ = FileMode::Truncate;
};

struct SpawnOptions {
  // An absolute path, a path relative to `cwd`, or a bare name searched in the child's PATH (the PATH of
  // `env` when it sets one, else the application's).
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program name itself
  EnvOverrides env;
  std::optional<std::filesystem::path> cwd;  // none: the application's working directory
  Stdio in = Stdio::null();
  Stdio out = Stdio::null();
  Stdio err = Stdio::null();
  // Windows: CREATE_NO_WINDOW, for tool runs. No effect on POSIX.
  bool hidden = false;
  // Its own process group (Windows: CREATE_NEW_PROCESS_GROUP), so a terminal's Ctrl+C never reaches it
  // and its whole group can be signalled.
  bool new_process_group = false;
  // Put into the cleanup job (job.hpp) before it runs any code of its own, so it and its descendants die
  // with the application. On POSIX this implies a new process group (the watchdog kills groups); on
  // Windows the child is created suspended, assigned, then resumed.
  bool assign_to_job = false;
  // Linux: the child is sent SIGKILL as soon as the thread that started it ends, whichever way (the
  // kernel's parent-death signal, set between fork and exec). For test harnesses, whose servers and fake
  // programs must not outlive a test process that crashed or was killed on a time-out; start such
  // children from a thread that lives as long as they should. The child's own children are not covered
  // (use assign_to_job or kill_process_tree for them). Windows: no effect.
  bool end_with_parent = false;
};

// True for the variables no child inherits (see above); case-insensitive, as on Windows.
[[nodiscard]] bool withheld_from_children(std::string_view name);

// Why a child could not be started.
struct SpawnError {
  enum class Step : std::uint8_t {
    OpenFile,  // a Stdio::file could not be opened; reason starts with the path
    Start,     // the program could not be started
  };
  Step step;
  std::string reason;  // "No such file or directory (os error 2)"
};

// How a child ended.
struct ExitStatus {
  std::optional<int> code;    // the exit code, when it exited by itself
  std::optional<int> signal;  // POSIX: the signal that ended it
  [[nodiscard]] bool success() const { return code == 0; }
  // The exit code, or -1 when it was ended by a signal.
  [[nodiscard]] int code_or_minus_one() const { return code.value_or(-1); }
};

// The reading end of a child's output pipe. Owns its descriptor; movable, not copyable.
class PipeReader {
 public:
  explicit PipeReader(std::intptr_t handle) : handle_(handle) {}
  PipeReader(PipeReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  // Blocks until some bytes arrive; 0 at end of stream (every writer closed).
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<char> buffer);
  // Reads until end of stream.
  [[nodiscard]] std::expected<std::string, std::string> read_to_end();

 private:
  std::intptr_t handle_;
};

// The writing end of a child's input pipe. Closing it (or destroying it) gives the child end of input.
class PipeWriter {
 public:
  explicit PipeWriter(std::intptr_t handle) : handle_(handle) {}
  PipeWriter(PipeWriter&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  PipeWriter& operator=(PipeWriter&& other) noexcept;
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;
  ~PipeWriter();

  [[nodiscard]] std::expected<void, std::string> write_all(std::string_view bytes);
  void close();

 private:
  std::intptr_t handle_;
};

// A started child. Owns its pipes and (on Windows) its process handle.
//
// wait, try_wait, kill and kill_tree may be called from different threads at once: a reader thread can
// wait while a command kills. The process id is never signalled after the child has been reaped, so a
// kill cannot hit an unrelated process that reused the id (on Linux, signals and waits go through a
// pidfd where the kernel offers one).
//
// Destroying a Child neither waits for nor kills the process: a dev server keeps running when its
// starter returns. On POSIX an unwaited child is reaped in the background when it ends, so it never
// lingers as a zombie.
class Child {
 public:
  struct State;
  explicit Child(std::shared_ptr<State> state);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  [[nodiscard]] std::uint32_t pid() const;

  // The parent's ends of the pipes asked for with Stdio::pipe(); each can be taken once.
  [[nodiscard]] std::optional<PipeWriter> take_stdin();
  [[nodiscard]] std::optional<PipeReader> take_stdout();
  [[nodiscard]] std::optional<PipeReader> take_stderr();

  // Blocks until the child ends. Calling it again returns the same status.
  [[nodiscard]] std::expected<ExitStatus, std::string> wait();
  // The status when the child has ended, none while it runs.
  [[nodiscard]] std::expected<std::optional<ExitStatus>, std::string> try_wait();
  // Ends the child at once (SIGKILL; TerminateProcess with exit code 1). Only the child itself: use
  // kill_process_tree (kill.hpp) for its descendants. Succeeds when the child has already ended.
  [[nodiscard]] std::expected<void, std::string> kill();
  // Ends the child with all its descendants (kill_process_tree), unless it has already been reaped: the
  // id is never used after that, so a recycled id cannot be hit. Logs like kill_process_tree.
  void kill_tree();

 private:
  std::shared_ptr<State> state_;
};

[[nodiscard]] std::expected<Child, SpawnError> spawn(const SpawnOptions& options);

struct CapturedOutput {
  ExitStatus status;
  std::string stdout_text;  // decoded as UTF-8, invalid sequences replaced by U+FFFD
  std::string stderr_text;
};

// Runs a tool to completion: standard input empty, standard output and error captured (both read at
// once, so neither can fill up and stall the child), then waited for. The options' stdio fields are
// ignored. Tool runs are hidden: set `hidden` as the caller's table says.
[[nodiscard]] std::expected<CapturedOutput, SpawnError> run_captured(SpawnOptions options);

}  // namespace talven::platform
