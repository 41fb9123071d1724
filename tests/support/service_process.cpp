#include "support/service_process.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "support/ipc_client.hpp"
#include "utils/http/url.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

std::filesystem::path service_binary() {
  const char* frozen = std::getenv("TALVEN_TEST_SERVICE_BINARY");
  if (frozen && *frozen) return fs::path(frozen);
#ifdef TALVEN_SERVICE_BINARY_PATH
  return fs::path(TALVEN_SERVICE_BINARY_PATH);
#else
  return {};
#endif
}

namespace {

void expect_ok(const HttpResponse& r, const std::string& what) {
  if (r.status != 200) throw std::runtime_error(what + " failed: " + std::to_string(r.status) + " " + r.body);
}

ReadyChildOptions service_options(const ServiceOptions& options, const TempDir& scratch, const fs::path& state_file) {
  if (options.binary.empty()) throw std::runtime_error("talven-service is not part of this build");
  if (options.initial_state) write_text(state_file, options.initial_state->dump(2));
  fs::path ready = scratch / "ready.json";
  return {.argv = {options.binary.string(), "--port", "0", "--ready-file", ready.string(), "--state", state_file.string()},
          .ready_file = ready,
          .output_file = scratch / "output.txt",
          .ready_keys = {"port", "url"}};
}

}  // namespace

ServiceProcess::ServiceProcess(ServiceOptions options, std::chrono::milliseconds timeout)
    : scratch_("talven-service"),
      state_file_(scratch_ / "state.json"),
      child_(service_options(options, scratch_, state_file_), timeout),
      port_(child_.ready()["port"].get<std::uint16_t>()),
      url_(child_.ready()["url"].get<std::string>()) {}

ServiceProcess::~ServiceProcess() = default;  // the child is killed by ReadyChild

Json ServiceProcess::state() const {
  std::error_code ec;
  if (!fs::exists(state_file_, ec)) return Json(Json::value_t::discarded);
  return Json::parse(read_text(state_file_), nullptr, false);
}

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

Json seeded_session(const std::string& token, const std::string& user_id, const std::string& email) {
  return Json{{"token", token},
              {"expiresAt", "2099-01-01T00:00:00Z"},
              {"user", {{"id", user_id}, {"name", "Ada Lovelace"}, {"email", email}, {"image", nullptr}}}};
}

}  // namespace talven::testing
