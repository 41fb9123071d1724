#include <gtest/gtest.h>

#include "commands/workspaces/bearer.hpp"
#include "commands/workspaces/deploy_calls.hpp"
#include "commands/workspaces/failure_mapping.hpp"
#include "lib/log_targets.hpp"
#include "support/log_capture.hpp"
#include "support/service_process.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::ServiceProcess;
using testing::TestApp;

const std::string kDeployTarget(log_target::kDeploy);

TEST(DeployFailureMapping, StatusAndBodyBecomeTheDeployErrorKinds) {
  struct Case {
    int status;
    std::string body;
    DeployError expected;
  };
  const Case cases[] = {
      {401, R"({"error": "expired"})", DeployError::NotAuthenticated()},
      {409, R"("Slug 'shop' is already taken")", DeployError::SlugTaken("Slug 'shop' is already taken")},
      {409, R"({"error": "taken"})", DeployError::SlugTaken("taken")},
      {409, "", DeployError::SlugTaken("Empty response body")},
      {500, R"({"error": "quota exceeded"})", DeployError::ServerError("quota exceeded")},
      {400, R"("bare reason")", DeployError::ServerError("bare reason")},
      {500, "<html>oops</html>", DeployError::ServerError("Empty response body")},
      {500, R"({"detail": "x"})", DeployError::ServerError("Server error (no details)")},
      {502, "[1, 2]", DeployError::ServerError("Server error (no details)")},
      {404, R"({"error": "gone"})", DeployError::ServerError("gone")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspaces::map_deploy_failure(c.status, workspaces::failure_body_value(c.body)), c.expected)
        << c.status << " " << c.body;
  }
}

TEST(DeployTargetReading, DeployTokenBodiesUseOnlyWellTypedMembers) {
  struct Case {
    Json body;
    std::string app_name;
    std::optional<std::string> machine_id;
    std::optional<std::string> volume_id;
    std::uint32_t max_machines;
  };
  const Case cases[] = {
      {{{"deployToken", "dt"}, {"appName", "app-x"}, {"machineId", "m1"}, {"volumeId", "v1"}, {"maxMachines", 3}},
       "app-x", "m1", "v1", 3},
      {{{"deployToken", "dt"}}, "talven-shop", std::nullopt, std::nullopt, 1},
      {{{"deployToken", "dt"}, {"appName", 7}, {"machineId", nullptr}, {"volumeId", {1}}, {"maxMachines", "3"}},
       "talven-shop", std::nullopt, std::nullopt, 1},
      {{{"deployToken", "dt"}, {"maxMachines", -1}}, "talven-shop", std::nullopt, std::nullopt, 1},
      {{{"deployToken", "dt"}, {"maxMachines", 2.5}}, "talven-shop", std::nullopt, std::nullopt, 1},
      {{{"deployToken", "dt"}, {"maxMachines", 4294967296LL}}, "talven-shop", std::nullopt, std::nullopt, 1},
      {{{"deployToken", "dt"}, {"maxMachines", 0}}, "talven-shop", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto target = workspaces::deploy_target_from_token_body(c.body, "shop");
    ASSERT_TRUE(target.has_value()) << c.body;
    EXPECT_EQ(target->deploy_token, "dt");
    EXPECT_EQ(target->slug, "shop");
    EXPECT_EQ(target->app_name, c.app_name) << c.body;
    EXPECT_EQ(target->machine_id, c.machine_id) << c.body;
    EXPECT_EQ(target->volume_id, c.volume_id) << c.body;
    EXPECT_EQ(target->max_machines, c.max_machines) << c.body;
  }
  for (const Json& body : {Json{{"appName", "a"}}, Json{{"deployToken", nullptr}}, Json{{"deployToken", 5}}, Json::array()}) {
    EXPECT_EQ(workspaces::deploy_target_from_token_body(body, "shop").error(),
              DeployError::ServerError("No deploy token in response"))
        << body;
  }

  DeployResponse created{.id = "w1", .slug = "shop-2"};
  EXPECT_EQ(workspaces::deploy_target_from_response(created).error(), DeployError::ServerError("No deploy token in response"));
  created.deployToken = "dt";
  auto target = workspaces::deploy_target_from_response(created);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->app_name, "talven-shop-2");
  EXPECT_EQ(target->slug, "shop-2");
  EXPECT_EQ(target->max_machines, 1u);
}

class DeployCalls : public ::testing::Test {
 protected:
  ServiceProcess service{{.initial_state = Json{{"sessions", {testing::seeded_session("tok-1")}}}}};
  TestApp app{[this](Settings& s) { s.service_api_base = service.url(); }};
  const Settings& settings() { return app.ctx().settings(); }
};

TEST_F(DeployCalls, TheSessionTokenIsRequiredBeforeAnyCall) {
  EXPECT_EQ(workspaces::deploy_session_token(app.ctx()).error(), DeployError::NotAuthenticated());
  testing::write_text(app.data_dir() / "auth.json", "not json");
  auto broken = workspaces::deploy_session_token(app.ctx());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, DeployError::Kind::ServerError);
  EXPECT_TRUE(broken.error().message.starts_with("Failed to parse auth file: ")) << broken.error().message;
  testing::write_text(app.data_dir() / "auth.json", testing::seeded_session("tok-1").dump());
  EXPECT_EQ(workspaces::deploy_session_token(app.ctx()).value(), "tok-1");
}

TEST_F(DeployCalls, AFirstDeployCreatesAWorkspaceAndLaterDeploysFetchItsToken) {
  LogCapture log;
  auto created = workspaces::create_workspace(settings(), "tok-1", "shop", "codex");
  ASSERT_TRUE(created.has_value()) << describe(created.error());
  EXPECT_EQ(created->response.slug, "shop");
  EXPECT_EQ(created->response.template_, "codex");
  EXPECT_EQ(created->response.region, "iad");
  EXPECT_EQ(created->target.slug, "shop");
  EXPECT_EQ(created->target.app_name, "talven-shop");
  EXPECT_EQ(created->target.machine_id, std::nullopt);  // a first deploy registers its machine afterwards
  EXPECT_TRUE(created->target.volume_id.has_value());
  EXPECT_EQ(created->target.max_machines, 1u);
  EXPECT_FALSE(created->target.deploy_token.empty());
  Json sent = service.requests().back();
  EXPECT_EQ(sent["body"], R"({"name":"shop","template":"codex","region":"iad"})");
  EXPECT_EQ(sent["contentType"], "application/json");

  // The same name again: the service's own 409.
  auto again = workspaces::create_workspace(settings(), "tok-1", "shop", "claude");
  EXPECT_EQ(again.error(), DeployError::SlugTaken("Workspace name 'shop' is already taken"));
  EXPECT_TRUE(log.contains(kDeployTarget, "ERROR",
                           R"(Deploy failed: status=409 Conflict, body={"error":"Workspace name 'shop' is already taken"})"));

  auto fetched = workspaces::fetch_deploy_token(settings(), "tok-1", "shop");
  ASSERT_TRUE(fetched.has_value()) << describe(fetched.error());
  ASSERT_TRUE(fetched->has_value());
  EXPECT_EQ((*fetched)->app_name, "talven-shop");
  EXPECT_EQ((*fetched)->volume_id, created->target.volume_id);
  EXPECT_NE((*fetched)->deploy_token, created->target.deploy_token);  // a fresh token per deploy

  ASSERT_TRUE(workspaces::register_machine(settings(), "tok-1", "shop", "machine-9").has_value());
  EXPECT_EQ(service.requests().back()["body"], R"({"machineId":"machine-9"})");
  auto linked = workspaces::fetch_deploy_token(settings(), "tok-1", "shop");
  EXPECT_EQ(linked.value()->machine_id, "machine-9");

  // A workspace the service no longer knows: none, so the caller can create a new one.
  auto gone = workspaces::fetch_deploy_token(settings(), "tok-1", "vanished");
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(*gone, std::nullopt);

  // Deploy tokens never reach a log line.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(created->target.deploy_token), std::string::npos) << line;
    EXPECT_EQ(line.find((*fetched)->deploy_token), std::string::npos) << line;
  }
}

TEST_F(DeployCalls, RefusedDeployCallsAreLoggedAndMapped) {
  LogCapture log;
  service.set_rules(Json::array({
      {{"path", "/api/workspaces/by-slug/shop/deploy-token"}, {"status", 409}, {"json", "Slug 'shop' is taken"}, {"times", 1}},
      {{"path", "/api/workspaces/by-slug/shop/deploy-token"}, {"status", 401}, {"body", ""}, {"times", 1}},
      {{"path", "/api/workspaces"}, {"method", "POST"}, {"status", 500}, {"body", "<h1>Error</h1>"}, {"contentType", "text/html"}},
  }));
  EXPECT_EQ(workspaces::fetch_deploy_token(settings(), "tok-1", "shop").error(), DeployError::SlugTaken("Slug 'shop' is taken"));
  EXPECT_TRUE(log.contains(kDeployTarget, "ERROR", R"(Deploy token fetch failed: status=409 Conflict, body="Slug 'shop' is taken")"));
  EXPECT_EQ(workspaces::fetch_deploy_token(settings(), "tok-1", "shop").error(), DeployError::NotAuthenticated());
  EXPECT_TRUE(log.contains(kDeployTarget, "ERROR",
                           R"(Deploy token fetch failed: status=401 Unauthorized, body={"error":"Empty response body"})"));
  EXPECT_EQ(workspaces::create_workspace(settings(), "tok-1", "shop", "claude").error(),
            DeployError::ServerError("Empty response body"));
  EXPECT_TRUE(log.contains(kDeployTarget, "ERROR",
                           R"(Deploy failed: status=500 Internal Server Error, body={"error":"Empty response body"})"));
}

TEST_F(DeployCalls, SuccessBodiesFollowTheReadingRules) {
  const std::string token_path = "/api/workspaces/by-slug/my%2Fshop/deploy-token";
  struct Case {
    Json answer;
    std::optional<std::uint32_t> max_machines;  // none: an error is expected
    std::string error;
  };
  const Case cases[] = {
      {{{"json", {{"deployToken", "dt"}, {"maxMachines", "3"}}}}, 1, ""},
      {{{"json", {{"deployToken", "dt"}, {"maxMachines", 3}}}}, 3, ""},
      {{{"json", {{"appName", "x"}}}}, std::nullopt, "No deploy token in response"},
      {{{"body", "<html></html>"}}, std::nullopt, "Failed to parse response: "},
  };
  for (const auto& c : cases) {
    Json rule = c.answer;
    rule["path"] = token_path;
    rule["status"] = 200;
    service.set_rules(Json::array({rule}));
    auto result = workspaces::fetch_deploy_token(settings(), "tok-1", "my/shop");
    if (c.max_machines) {
      ASSERT_TRUE(result.has_value() && result->has_value()) << c.answer;
      EXPECT_EQ((*result)->max_machines, *c.max_machines);
      EXPECT_EQ((*result)->app_name, "talven-my/shop");
    } else {
      ASSERT_FALSE(result.has_value()) << c.answer;
      EXPECT_EQ(result.error().kind, DeployError::Kind::ServerError);
      EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    }
  }
  EXPECT_EQ(service.requests().back()["path"], token_path);  // the slug stayed one segment

  // The create answer is a typed record: a string maxMachines makes it unreadable.
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 201},
                                  {"json", {{"id", "w"}, {"slug", "s"}, {"deployToken", "dt"}, {"maxMachines", "2"}}}}}));
  auto created = workspaces::create_workspace(settings(), "tok-1", "s", "claude");
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(created.error().message.starts_with("Failed to parse response: ")) << created.error().message;
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 201}, {"json", {{"id", "w"}, {"slug", "s"}}}}}));
  EXPECT_EQ(workspaces::create_workspace(settings(), "tok-1", "s", "claude").error(),
            DeployError::ServerError("No deploy token in response"));
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 201},
                                  {"json", {{"id", "w"}, {"slug", "s2"}, {"deployToken", "dt"}, {"appName", "custom"}, {"maxMachines", 2}}}}}));
  auto custom = workspaces::create_workspace(settings(), "tok-1", "s", "claude");
  ASSERT_TRUE(custom.has_value());
  EXPECT_EQ(custom->target.slug, "s2");
  EXPECT_EQ(custom->target.app_name, "custom");
  EXPECT_EQ(custom->target.max_machines, 2u);
}

TEST_F(DeployCalls, RegisterMachineFailuresArePlainTexts) {
  auto offline = workspaces::register_machine(Settings{.service_api_base = "http://127.0.0.1:9"}, "tok-1", "shop", "m");
  ASSERT_FALSE(offline.has_value());
  EXPECT_TRUE(offline.error().starts_with("Register machine request failed: ")) << offline.error();

  service.set_rules(Json::array({{{"path", "/api/workspaces/by-slug/shop/register-machine"}, {"status", 500},
                                  {"body", "machine unknown"}, {"times", 1}}}));
  EXPECT_EQ(workspaces::register_machine(settings(), "tok-1", "shop", "m").error(),
            "Register machine failed (shop): machine unknown");
  // The real service: the workspace does not exist.
  EXPECT_EQ(workspaces::register_machine(settings(), "tok-1", "shop", "m").error(),
            R"(Register machine failed (shop): {"error":"Workspace not found"})");

  // The request's time-out: a service that does not answer in time fails the call instead of holding
  // the deploy runner (a short limit here in place of the production 30 seconds).
  service.set_rules(Json::array({{{"path", "/api/workspaces/by-slug/shop/register-machine"}, {"delayMs", 5000}}}));
  auto slow = workspaces::register_machine(settings(), "tok-1", "shop", "m", 300ms);
  ASSERT_FALSE(slow.has_value());
  EXPECT_TRUE(slow.error().starts_with("Register machine request failed: ")) << slow.error();
  EXPECT_EQ(workspaces::register_machine_request(settings(), "t", "s", "m").timeout, std::chrono::seconds(30));
}

}  // namespace
}  // namespace talven
