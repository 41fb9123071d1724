#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/service_process.hpp"
#include "types/time.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
using testing::http_request;
using testing::ServiceProcess;

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};

std::vector<std::pair<std::string, std::string>> bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
}

Json exchange(const ServiceProcess& service, const std::string& code, int expected_status) {
  auto r = http_request(service.port(), "POST", "/api/auth/desktop/exchange", kJson, Json{{"code", code}}.dump());
  EXPECT_EQ(r.status, expected_status) << r.body;
  return Json::parse(r.body, nullptr, false);
}

TEST(AccountService, TheSignInPageHandsOutCodesThatWorkOnce) {
  ServiceProcess service;
  auto page = http_request(service.port(), "GET", "/auth/desktop-login");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.headers["content-type"].starts_with("text/html"));
  EXPECT_NE(page.body.find(R"(<form method="post" action="/auth/desktop-login">)"), std::string::npos);
  EXPECT_NE(page.body.find(">Continue</button>"), std::string::npos);

  auto pressed = http_request(service.port(), "POST", "/auth/desktop-login",
                              {{"Content-Type", "application/x-www-form-urlencoded"}}, "name=Ada+L%C3%B6ve&email=ada%40x.org");
  ASSERT_EQ(pressed.status, 302);
  const std::string location = pressed.headers["location"];
  ASSERT_TRUE(location.starts_with("talven://auth?code=")) << location;
  const std::string code = location.substr(std::string("talven://auth?code=").size());
  EXPECT_EQ(code.size(), 64u);

  Json session = exchange(service, code, 200);
  EXPECT_EQ(session["user"], Json({{"id", "local:ada@x.org"}, {"name", "Ada L\xC3\xB6ve"}, {"email", "ada@x.org"}, {"image", nullptr}}));
  auto expires = parse_rfc3339(session["expiresAt"].get<std::string>());
  ASSERT_TRUE(expires.has_value());
  EXPECT_GT(*expires, std::chrono::system_clock::now() + std::chrono::hours(24));
  EXPECT_EQ(exchange(service, code, 400), Json({{"error", "Invalid or expired code"}}));
  EXPECT_EQ(exchange(service, "made-up", 400), Json({{"error", "Invalid or expired code"}}));

  // A browser gets a page that shows the code with a copy button and still follows the deep link.
  auto shown = http_request(service.port(), "POST", "/auth/desktop-login",
                            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "text/html,*/*;q=0.8"}},
                            "name=Ada&email=ada%40x.org");
  ASSERT_EQ(shown.status, 200);
  EXPECT_TRUE(shown.headers["content-type"].starts_with("text/html"));
  EXPECT_EQ(shown.headers["cache-control"], "no-store");
  auto at = shown.body.find("data-code=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string shown_code = shown.body.substr(at + 11, 64);
  EXPECT_NE(shown.body.find("content=\"0;url=talven://auth?code=" + shown_code + "\""), std::string::npos);
  EXPECT_NE(shown.body.find(">Copy code</button>"), std::string::npos);
  EXPECT_NE(shown.body.find("paste it into talven"), std::string::npos);
  EXPECT_EQ(exchange(service, shown_code, 200)["user"]["email"], "ada@x.org");

  // The session works for the API at once; without it the API refuses.
  const std::string token = session["token"].get<std::string>();
  EXPECT_EQ(http_request(service.port(), "GET", "/api/workspaces", bearer(token)).status, 200);
  EXPECT_EQ(http_request(service.port(), "GET", "/api/workspaces", bearer("nope")).status, 401);
  EXPECT_EQ(http_request(service.port(), "GET", "/api/workspaces").status, 401);
}

TEST(AccountService, WorkspacesAndSessionsSurviveARestart) {
  Json state;
  std::string token;
  {
    ServiceProcess service;
    token = exchange(service, service.sign_in_code(), 200)["token"].get<std::string>();
    auto created = http_request(service.port(), "POST", "/api/workspaces", bearer(token),
                                Json{{"name", "shop"}, {"template", "gemini"}, {"region", "iad"}}.dump());
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(http_request(service.port(), "POST", "/api/workspaces", bearer(token),
                           Json{{"name", "Not A Slug"}, {"template", "gemini"}}.dump()).status, 400);
    state = service.state();
    struct stat st {};
    ASSERT_EQ(::stat(service.state_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds session and deploy tokens
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(10s), 0);
  }
  ServiceProcess restarted{{.initial_state = state}};
  auto listed = http_request(restarted.port(), "GET", "/api/workspaces", bearer(token));
  ASSERT_EQ(listed.status, 200);
  Json list = Json::parse(listed.body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["slug"], "shop");
  EXPECT_EQ(list[0]["template"], "gemini");
  EXPECT_FALSE(list[0].contains("deployToken"));  // only Workspace members are listed
}

TEST(AccountService, ItListensOnLoopbackUnderItsOwnNameOnly) {
  ServiceProcess service;
  EXPECT_EQ(service.url(), "http://127.0.0.1:" + std::to_string(service.port()));
  // Another loopback address reaches nothing: the socket is bound to 127.0.0.1 alone.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.2"), service.port()}, ec);
  EXPECT_TRUE(ec.failed());

  EXPECT_EQ(http_request(service.port(), "GET", "/auth/desktop-login", {}, {}, "attacker.example").status, 403);
  EXPECT_EQ(http_request(service.port(), "GET", "/auth/desktop-login", {}, {},
                         "localhost:" + std::to_string(service.port())).status, 200);
  // The control endpoint takes JSON only, so a form posted by some web page cannot set rules.
  EXPECT_EQ(http_request(service.port(), "POST", "/__control/rules", {{"Content-Type", "text/plain"}},
                         R"({"rules": []})").status, 415);
}

TEST(AccountService, AnswerRulesReplaceDelayAndRunOut) {
  ServiceProcess service;
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 500}, {"body", "<html>x</html>"},
                                  {"contentType", "text/html"}, {"times", 2}}}));
  for (int i = 0; i < 2; ++i) {
    auto r = http_request(service.port(), "GET", "/api/workspaces");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "<html>x</html>");
    EXPECT_EQ(r.headers["content-type"], "text/html");
  }
  EXPECT_EQ(http_request(service.port(), "GET", "/api/workspaces").status, 401);  // the normal answer again
  EXPECT_EQ(service.requests().size(), 3u);
  service.clear_requests();
  EXPECT_EQ(service.requests(), Json::array());
}

TEST(AccountService, ABadCommandLineIsRefused) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--port", "70000"}, {"--bogus"}, {"--state"}}) {
    std::vector<std::string> argv = {TALVEN_SERVICE_BINARY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testing::run_program(argv);
    EXPECT_EQ(result.exit_code, 2) << result.output;
    EXPECT_NE(result.output.find("usage: talven-service"), std::string::npos);
  }
}

}  // namespace
}  // namespace talven
