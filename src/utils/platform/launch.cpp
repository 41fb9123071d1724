#include "utils/platform/launch.hpp"

#include <thread>

#include "utils/platform/process.hpp"

namespace talven::platform {

namespace {
std::string quoted_name(const std::string& program) { return "`" + program + "`"; }
}  // namespace

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds settle) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no program to run"));
  // A group of its own: a Ctrl+C in the terminal that started the application does not reach the browser
  // or the relaunched application. Not in the cleanup job: it must outlive this process.
  auto child = spawn({.program = argv.front(),
                      .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                      .new_process_group = true});
  if (!child) return std::unexpected("cannot run " + quoted_name(argv.front()) + ": " + child.error().reason);

  auto deadline = std::chrono::steady_clock::now() + settle;
  for (;;) {
    auto status = child->try_wait();
    if (!status) return {};  // cannot tell: it started, which is all that can be said
    if (*status) {
      const ExitStatus& s = **status;
      if (s.success()) return {};
      if (s.code) return std::unexpected(quoted_name(argv.front()) + " exited with code " + std::to_string(*s.code));
      return std::unexpected(quoted_name(argv.front()) + " was ended by signal " + std::to_string(s.signal.value_or(0)));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running (a browser started in the foreground): dropping the child leaves it running, and its
  // exit is collected in the background.
  return {};
}

}  // namespace talven::platform
