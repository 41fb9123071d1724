#pragma once
// `talven --serve` as a child process in a temporary AppDataDir, for tests that need the real executable
// (start-up, signals, quit, process lifetimes).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/ready_child.hpp"
#include "support/temp_dir.hpp"
#include "utils/platform/process.hpp"

namespace talven::testing {

// The application under test: the build's, or the copy a long run names in TALVEN_TEST_APP_BINARY, so that
// rebuilding meanwhile does not replace the program under it.
[[nodiscard]] std::filesystem::path app_binary();

struct ServeOptions {
  std::filesystem::path data_dir;                 // TALVEN_DATA_DIR; required
  std::map<std::string, std::string> env;         // extra variables (override inherited ones)
  std::vector<std::string> extra_args;            // after --serve --ready-file F
  bool window = false;                            // start in window mode (no --serve); set DISPLAY in env
  std::filesystem::path binary = app_binary();
};

// (Also the windowed application, with `window` set.) The child ends with the test process (even on a
// crash or a time-out) and is killed by the destructor.
class ServeProcess {
 public:
  // Starts the child and waits until its ready file appears. Throws on failure.
  explicit ServeProcess(ServeOptions options, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~ServeProcess();  // SIGKILL if still running
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] pid_t pid() const { return child_.pid(); }
  [[nodiscard]] std::filesystem::path ready_file() const { return scratch_ / "ready.json"; }
  // Everything the child wrote to standard output and standard error so far.
  [[nodiscard]] std::string output() const { return child_.output(); }

  void signal(int sig) { child_.signal(sig); }
  // Waits for the child to exit; its exit code, or 128+signal, or none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) { return child_.wait_exit(timeout); }

 private:
  TempDir scratch_;
  ReadyChild child_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Runs a program to completion with a time-out; returns exit code and combined output.
struct RunResult {
  int exit_code = -1;
  std::string output;
};
RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// True while a process with this pid exists (and is not a zombie).
[[nodiscard]] bool process_alive(pid_t pid);

}  // namespace talven::testing
