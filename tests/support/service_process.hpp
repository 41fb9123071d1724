#pragma once
// `talven-service` as a child process: the stand-in for the maker's account service. Tests sign in
// through it, seed it with sessions and workspaces, make it answer chosen statuses, bodies or delays,
// and read which requests reached it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "support/ready_child.hpp"
#include "support/temp_dir.hpp"
#include "types/json.hpp"
#include "utils/platform/process.hpp"

namespace talven::testing {

// The stand-in service: the build's, or the copy a long run names in TALVEN_TEST_SERVICE_BINARY. Empty when
// this build has none.
[[nodiscard]] std::filesystem::path service_binary();

struct ServiceOptions {
  // Written as the state file before the start: {"sessions": [...], "workspaces": [...]} (see
  // src/service/state.hpp). None starts empty.
  std::optional<Json> initial_state;
  std::filesystem::path binary = service_binary();
};

// The child ends with the test process (even on a crash or a time-out) and is killed by the destructor.
class ServiceProcess {
 public:
  // Starts the child and waits until its ready file appears. Throws on failure.
  explicit ServiceProcess(ServiceOptions options = {}, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~ServiceProcess();  // SIGKILL if still running
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>": the value for TALVEN_SERVICE_API_BASE / Settings::service_api_base.
  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] pid_t pid() const { return child_.pid(); }
  [[nodiscard]] const std::filesystem::path& state_file() const { return state_file_; }
  // The state file as saved now.
  [[nodiscard]] Json state() const;
  // Everything the child wrote to standard output and standard error so far.
  [[nodiscard]] std::string output() const { return child_.output(); }

  // Replaces the answer rules: an array of {"method"?, "path", "status"?, "body"? | "json"?,
  // "contentType"?, "delayMs"?, "times"?} (src/service/control.hpp).
  void set_rules(const Json& rules);
  void clear_rules();
  // Requests received so far, oldest first: {"method", "path", "query", "user", "contentType", "body"}.
  [[nodiscard]] Json requests() const;
  void clear_requests();

  // Presses "Continue" on the sign-in page and returns the one-time code from the talven:// redirect.
  [[nodiscard]] std::string sign_in_code(const std::string& name = "Ada Lovelace",
                                         const std::string& email = "ada@example.com") const;

  void signal(int sig) { child_.signal(sig); }
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) { return child_.wait_exit(timeout); }

 private:
  TempDir scratch_;
  std::filesystem::path state_file_;
  ReadyChild child_;
  std::uint16_t port_ = 0;
  std::string url_;
};

// A session the service accepts, for seeding: {"token", "expiresAt" (in 2099), "user"}.
[[nodiscard]] Json seeded_session(const std::string& token, const std::string& user_id = "user-1",
                                  const std::string& email = "ada@example.com");

}  // namespace talven::testing
