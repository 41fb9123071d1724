#pragma once
// Recognising every process of one application's tree, wherever it moved (another session, adopted by
// init): the test gives the application a variable of its own with a random value, which every child
// inherits, and looks for processes whose environment holds it. Nothing else on the machine is looked at
// beyond that variable.
#include <sys/types.h>

#include <string>
#include <vector>

namespace talven::testing {

class TreeMarker {
 public:
  TreeMarker();  // a random value

  // The variable to put into the application's environment.
  [[nodiscard]] static const char* name() { return "TALVEN_TEST_TREE_MARKER"; }
  [[nodiscard]] const std::string& value() const { return value_; }

  struct Process {
    pid_t pid;
    std::string comm;  // the program's short name ("sleep", "go")
  };
  // Live processes (zombies excluded) carrying the marker, less those in `except` (the application itself
  // while it still runs) and the application's cleanup watchdog.
  [[nodiscard]] std::vector<Process> processes(const std::vector<pid_t>& except = {}) const;
  // How many of them run the program `comm`.
  [[nodiscard]] std::size_t count(const std::string& comm) const;

  // "<pid> <comm>" lines, for a failure message.
  [[nodiscard]] static std::string describe(const std::vector<Process>& list);
  // SIGKILL to each: leaves the machine as it was, whatever a test's outcome.
  static void kill_all(const std::vector<Process>& list);

 private:
  std::string value_;
};

}  // namespace talven::testing
