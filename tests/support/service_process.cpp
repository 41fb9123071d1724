#include "support/service_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ipc_client.hpp"
#include "utils/http/url.hpp"

extern char** environ;

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void expect_ok(const HttpResponse& r, const std::string& what) {
  if (r.status != 200) throw std::runtime_error(what + " failed: " + std::to_string(r.status) + " " + r.body);
}

}  // namespace

ServiceProcess::ServiceProcess(ServiceOptions options, std::chrono::milliseconds timeout)
    : scratch_("talven-service"), state_file_(scratch_ / "state.json") {
  if (options.binary.empty()) throw std::runtime_error("talven-service is not part of this build");
  if (options.initial_state) write_text(state_file_, options.initial_state->dump(2));
  fs::path ready = scratch_ / "ready.json";
  fs::path output = scratch_ / "output.txt";
  std::vector<std::string> argv = {options.binary.string(), "--port", "0", "--ready-file", ready.string(),
                                   "--state", state_file_.string()};
  std::vector<char*> c_argv;
  for (auto& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, c_argv[0], &actions, nullptr, c_argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start talven-service: ") + std::strerror(rc));

  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::error_code ec;
    if (fs::exists(ready, ec)) {
      Json j = Json::parse(slurp(ready), nullptr, false);
      if (j.is_object() && j.contains("port") && j.contains("url")) {
        port_ = j["port"].get<std::uint16_t>();
        url_ = j["url"].get<std::string>();
        return;
      }
    }
    if (auto code = wait_child(pid_, std::chrono::milliseconds(0))) {
      exit_code_ = code;
      throw std::runtime_error("talven-service exited with " + std::to_string(*code) + ": " + this->output());
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("talven-service did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    wait_child(pid_, std::chrono::seconds(10));
  }
}

Json ServiceProcess::state() const { return Json::parse(slurp(state_file_), nullptr, false); }

std::string ServiceProcess::output() const { return slurp(scratch_ / "output.txt"); }

void ServiceProcess::set_rules(const Json& rules) {
  expect_ok(http_request(port_, "POST", "/__control/rules", {{"Content-Type", "application/json"}},
                         Json{{"rules", rules}}.dump()),
            "setting answer rules");
}

void ServiceProcess::clear_rules() { expect_ok(http_request(port_, "DELETE", "/__control/rules"), "clearing rules"); }

Json ServiceProcess::requests() const {
  auto r = http_request(port_, "GET", "/__control/requests");
  expect_ok(r, "reading the request log");
  return Json::parse(r.body)["requests"];
}

void ServiceProcess::clear_requests() {
  expect_ok(http_request(port_, "DELETE", "/__control/requests"), "clearing the request log");
}

std::string ServiceProcess::sign_in_code(const std::string& name, const std::string& email) const {
  auto r = http_request(port_, "POST", "/auth/desktop-login",
                        {{"Content-Type", "application/x-www-form-urlencoded"}}, "name=" + http::encode_path_segment(name) + "&email=" + http::encode_path_segment(email));
  auto location = r.headers.find("location");
  const std::string prefix = "talven://auth?code=";
  if (r.status != 302 || location == r.headers.end() || !location->second.starts_with(prefix)) {
    throw std::runtime_error("sign-in did not redirect to talven://auth: " + std::to_string(r.status));
  }
  return location->second.substr(prefix.size());
}

void ServiceProcess::signal(int sig) { ::kill(pid_, sig); }

std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  exit_code_ = wait_child(pid_, timeout);
  return exit_code_;
}

Json seeded_session(const std::string& token, const std::string& user_id, const std::string& email) {
  return Json{{"token", token},
              {"expiresAt", "2099-01-01T00:00:00Z"},
              {"user", {{"id", user_id}, {"name", "Ada Lovelace"}, {"email", email}, {"image", nullptr}}}};
}

}  // namespace talven::testing
