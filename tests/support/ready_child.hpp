#pragma once
// A program the tests start and wait for: it announces that it is ready by writing a JSON file (the
// `--ready-file` both `talven` and `talven-service` take). Standard output and error go to one file. The
// child ends with the test process (even on a crash or a time-out) and is killed by the destructor.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "types/json.hpp"
#include "utils/platform/process.hpp"

namespace talven::testing {

struct ReadyChildOptions {
  std::vector<std::string> argv;                // program first; it must write `ready_file`
  std::map<std::string, std::string> env;       // extra variables (override inherited ones)
  std::filesystem::path ready_file;
  std::filesystem::path output_file;            // standard output and error
  std::vector<std::string> ready_keys;          // the ready file counts once it has all of these
};

class ReadyChild {
 public:
  // Starts the child and waits until its ready file holds a JSON object with every ready key. Throws
  // (after ending the child) when it exits first or the time-out passes.
  ReadyChild(ReadyChildOptions options, std::chrono::milliseconds timeout);
  ~ReadyChild();  // SIGKILL if still running
  ReadyChild(const ReadyChild&) = delete;
  ReadyChild& operator=(const ReadyChild&) = delete;

  // The ready file's content.
  [[nodiscard]] const Json& ready() const { return ready_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Everything the child wrote to standard output and standard error so far.
  [[nodiscard]] std::string output() const;

  void signal(int sig);
  // Waits for the child to exit; its exit code, or 128+signal, or none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  void wait_ready(const ReadyChildOptions& options, std::chrono::milliseconds timeout);

  std::filesystem::path output_file_;
  platform::Child child_;
  pid_t pid_ = -1;
  Json ready_;
  std::optional<int> exit_code_;
};

// Starts a program with standard output and error in one file, on the application's own spawn code; it
// ends with the test process. Throws when it cannot be started.
[[nodiscard]] platform::Child spawn_with_output(const std::vector<std::string>& argv,
                                                const std::map<std::string, std::string>& env,
                                                const std::filesystem::path& output);

// Waits for a child to exit: its exit code, or 128+signal; none on time-out.
std::optional<int> wait_child(platform::Child& child, std::chrono::milliseconds timeout);

}  // namespace talven::testing
