#include <gtest/gtest.h>

#include "commands/workspaces/commands.hpp"
#include "support/service_process.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using testing::ServiceProcess;
using testing::TestApp;
using testing::write_text;

Json workspace_json(const std::string& id, const std::string& slug, const std::string& owner = "user-1") {
  return Json{{"id", id},
              {"name", slug},
              {"slug", slug},
              {"machineState", "stopped"},
              {"region", "iad"},
              {"template", "claude"},
              {"createdAt", "2026-01-02T03:04:05Z"},
              {"updatedAt", "2026-01-02T03:04:05Z"},
              {"owner", owner}};
}

// The Workspace record as the UI receives it: every member, in declaration order, absent ones null.
Json as_listed(Json stored) {
  Json out = Json::object();
  for (const char* key : {"id", "name", "slug", "machineState", "region", "template"}) out[key] = stored[key];
  for (const char* key : {"errorMessage", "suspendedAt", "suspendReason"}) out[key] = stored.value(key, Json(nullptr));
  out["createdAt"] = stored["createdAt"];
  out["updatedAt"] = stored["updatedAt"];
  return out;
}

class Workspaces : public ::testing::Test {
 protected:
  ServiceProcess service{{.initial_state = Json{
                              {"sessions", {testing::seeded_session("tok-1", "user-1"),
                                            testing::seeded_session("tok-2", "user-2", "bob@example.com")}},
                              {"workspaces",
                               {workspace_json("ws-a", "alpha"), workspace_json("team/beta", "beta"),
                                workspace_json("ws-other", "other", "user-2")}}}}};
  TestApp app{[this](Settings& s) { s.service_api_base = service.url(); }};

  void sign_in_as(const std::string& token) {
    write_text(app.data_dir() / "auth.json", testing::seeded_session(token).dump(2));
  }
};

TEST_F(Workspaces, SignedOutCommandsSendNothing) {
  auto client = app.connect();
  const Json not_authenticated = {{"type", "NotAuthenticated"}};
  EXPECT_EQ(client->call_error("list_workspaces"), not_authenticated);
  for (const char* cmd : {"start_workspace", "stop_workspace", "delete_workspace"}) {
    EXPECT_EQ(client->call_error(cmd, {{"id", "ws-a"}}), not_authenticated) << cmd;
  }
  // A file without a string token is signed out too; an unreadable one is the service step's failure.
  write_text(app.data_dir() / "auth.json", R"({"token": null})");
  EXPECT_EQ(client->call_error("list_workspaces"), not_authenticated);
  write_text(app.data_dir() / "auth.json", "{");
  Json broken = client->call_error("start_workspace", {{"id", "ws-a"}});
  EXPECT_EQ(broken["type"], "ServerError");
  EXPECT_TRUE(broken["message"].get<std::string>().starts_with("Failed to parse auth file: ")) << broken;
  EXPECT_EQ(service.requests(), Json::array());
}

TEST_F(Workspaces, TheLifecycleReachesTheService) {
  sign_in_as("tok-1");
  auto client = app.connect();
  Json listed = client->call_ok("list_workspaces");
  EXPECT_EQ(listed, Json::array({as_listed(workspace_json("ws-a", "alpha")), as_listed(workspace_json("team/beta", "beta"))}));

  EXPECT_EQ(client->call_ok("start_workspace", {{"id", "ws-a"}}), nullptr);
  EXPECT_EQ(client->call_ok("list_workspaces")[0]["machineState"], "started");
  EXPECT_EQ(client->call_ok("stop_workspace", {{"id", "ws-a"}}), nullptr);
  EXPECT_EQ(client->call_ok("list_workspaces")[0]["machineState"], "stopped");
  EXPECT_EQ(client->call_ok("delete_workspace", {{"id", "ws-a"}}), nullptr);
  EXPECT_EQ(client->call_ok("list_workspaces").size(), 1u);
  EXPECT_EQ(client->call_error("delete_workspace", {{"id", "ws-a"}}), Json({{"type", "NotFound"}}));
  // Another user's workspace does not exist for this one.
  EXPECT_EQ(client->call_error("start_workspace", {{"id", "ws-other"}}), Json({{"type", "NotFound"}}));

  for (const auto& r : service.requests()) EXPECT_EQ(r["user"], "user-1") << r;  // every request carried the bearer
}

TEST_F(Workspaces, AnIdWithASlashStaysOneSegment) {
  sign_in_as("tok-1");
  auto client = app.connect();
  EXPECT_EQ(client->call_ok("start_workspace", {{"id", "team/beta"}}), nullptr);
  EXPECT_EQ(client->call_ok("delete_workspace", {{"id", "team/beta"}}), nullptr);
  Json log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/api/workspaces/team%2Fbeta/start");
  EXPECT_EQ(log[1]["path"], "/api/workspaces/team%2Fbeta");
  EXPECT_EQ(log[1]["method"], "DELETE");
}

TEST_F(Workspaces, RefusalsMapToTheirKinds) {
  sign_in_as("tok-1");
  struct Case {
    Json answer;
    Json error;
  };
  const Case cases[] = {
      {{{"status", 401}, {"json", {{"error", "token revoked"}}}}, {{"type", "NotAuthenticated"}}},
      {{{"status", 404}, {"json", {{"error", "no such workspace"}}}}, {{"type", "NotFound"}}},
      {{{"status", 500}, {"json", {{"error", "machine is stuck"}}}}, {{"type", "ServerError"}, {"message", "machine is stuck"}}},
      {{{"status", 502}, {"body", "<html><body>Bad gateway</body></html>"}, {"contentType", "text/html"}},
       {{"type", "ServerError"}, {"message", "Empty response body"}}},
      {{{"status", 500}, {"json", {{"message", "no error member"}}}},
       {{"type", "ServerError"}, {"message", "Server error (no details)"}}},
      {{{"status", 500}, {"json", {{"error", 42}}}}, {{"type", "ServerError"}, {"message", "Server error (no details)"}}},
      {{{"status", 409}, {"json", "a bare string"}}, {{"type", "ServerError"}, {"message", "Server error (no details)"}}},
      {{{"status", 503}, {"body", ""}}, {{"type", "ServerError"}, {"message", "Empty response body"}}},
  };
  struct Command {
    const char* name;
    Json args;
    const char* method;
    const char* path;
  };
  const Command commands[] = {
      {"list_workspaces", Json::object(), "GET", "/api/workspaces"},
      {"start_workspace", {{"id", "ws-a"}}, "POST", "/api/workspaces/ws-a/start"},
      {"stop_workspace", {{"id", "ws-a"}}, "POST", "/api/workspaces/ws-a/stop"},
      {"delete_workspace", {{"id", "ws-a"}}, "DELETE", "/api/workspaces/ws-a"},
  };
  auto client = app.connect();
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      Json rule = c.answer;
      rule["method"] = command.method;
      rule["path"] = command.path;
      service.set_rules(Json::array({rule}));
      EXPECT_EQ(client->call_error(command.name, command.args), c.error) << command.name << " " << c.answer;
    }
  }
  // A 401 leaves the stored session alone: the UI asks the user to sign in again.
  EXPECT_TRUE(fs::exists(app.data_dir() / "auth.json"));
}

TEST_F(Workspaces, ListAnswersAreReadAsWorkspaceRecords) {
  sign_in_as("tok-1");
  Json full = as_listed(workspace_json("w1", "one"));
  full["errorMessage"] = "build failed";
  full["suspendedAt"] = "2026-02-01T00:00:00Z";
  full["suspendReason"] = "idle";
  Json sparse = workspace_json("w2", "two");  // no optional members, and an unknown one
  sparse.erase("owner");
  sparse["unknown"] = {1, 2};
  Json without_created = workspace_json("w3", "three");
  without_created.erase("createdAt");

  auto client = app.connect();
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 200}, {"json", {full, sparse}}}}));
  EXPECT_EQ(client->call_ok("list_workspaces"), Json::array({full, as_listed(sparse)}));

  struct Case {
    Json answer;
    std::string message;
  };
  const Case cases[] = {
      {{{"json", {full, without_created}}}, "Failed to parse response: missing field `createdAt`"},
      {{{"json", {{"workspaces", Json::array()}}}}, "Failed to parse response: invalid type: map, expected a sequence"},
      {{{"body", "<html>maintenance</html>"}}, "Failed to parse response: "},
  };
  for (const auto& c : cases) {
    Json rule = c.answer;
    rule["path"] = "/api/workspaces";
    rule["status"] = 200;
    service.set_rules(Json::array({rule}));
    Json error = client->call_error("list_workspaces");
    EXPECT_EQ(error["type"], "ServerError");
    EXPECT_TRUE(error["message"].get<std::string>().starts_with(c.message)) << error;
  }
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 204}, {"body", ""}}}));
  EXPECT_TRUE(client->call_error("list_workspaces")["message"].get<std::string>().starts_with("Failed to parse response: "));
}

TEST_F(Workspaces, AnUnreachableServiceIsANetworkError) {
  TestApp offline{[](Settings& s) { s.service_api_base = "http://127.0.0.1:9"; }};
  write_text(offline.data_dir() / "auth.json", testing::seeded_session("tok-1").dump());
  for (auto result : {workspaces::start_workspace(offline.ctx(), "ws-a"), workspaces::delete_workspace(offline.ctx(), "ws-a")}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WorkspaceError::Kind::NetworkError);
    EXPECT_TRUE(result.error().message.starts_with("Failed to connect: ")) << result.error().message;
  }
  auto list = workspaces::list_workspaces(offline.ctx());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().kind, WorkspaceError::Kind::NetworkError);
}

TEST_F(Workspaces, SlowAnswersHoldOnlyTheirOwnCommand) {
  sign_in_as("tok-1");
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"method", "GET"}, {"delayMs", 3000}}}));
  auto client = app.connect();
  auto slow = client->send_call("list_workspaces");
  // The start is sent after the list and answered while the list still waits.
  EXPECT_EQ(client->call_ok("start_workspace", {{"id", "ws-a"}}), nullptr);
  EXPECT_FALSE(client->wait_reply(slow, std::chrono::milliseconds(0)).has_value());
  auto reply = client->wait_reply(slow, std::chrono::seconds(30));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["ok"].size(), 2u);
}

}  // namespace
}  // namespace talven
