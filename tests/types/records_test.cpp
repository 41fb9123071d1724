#include <gtest/gtest.h>

#include "types/auth.hpp"
#include "types/chat.hpp"
#include "types/deploy.hpp"
#include "types/preferences.hpp"
#include "types/project.hpp"
#include "types/setup.hpp"
#include "types/workspace.hpp"

namespace talven {
namespace {

Project sample_project() {
  Project p;
  p.id = "0b9c0c3e-2f4e-4a57-9a0e-1f2d3c4b5a69";
  p.name = "My App";
  p.slug = "my-app";
  p.path = "/data/projects/my-app";
  p.port = 3100;
  p.template_ = AgentTemplate::Codex;
  p.created_at = "2026-01-31T14:05:09.120+00:00";
  return p;
}

TEST(ProjectJson, OptionalMembersOmittedAndPidAlwaysWritten) {
  EXPECT_EQ(dump_compact(to_json(sample_project())),
            R"({"id":"0b9c0c3e-2f4e-4a57-9a0e-1f2d3c4b5a69","name":"My App","slug":"my-app",)"
            R"("path":"/data/projects/my-app","port":3100,"template":"codex","go_server_pid":null,)"
            R"("created_at":"2026-01-31T14:05:09.120+00:00"})");
  Project p = sample_project();
  p.go_server_pid = 4242;
  p.deployed_slug = "my-app";
  p.template_version = 3;
  EXPECT_EQ(dump_compact(to_json(p)),
            R"({"id":"0b9c0c3e-2f4e-4a57-9a0e-1f2d3c4b5a69","name":"My App","slug":"my-app",)"
            R"("path":"/data/projects/my-app","port":3100,"template":"codex","go_server_pid":4242,)"
            R"("deployed_slug":"my-app","template_version":3,"created_at":"2026-01-31T14:05:09.120+00:00"})");
}

TEST(ProjectJson, RoundTripsAndReadsNullOptionalsAsAbsent) {
  Project p = sample_project();
  p.deployed_slug = "x";
  auto back = project_from_json(to_json(p));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, p);

  Json j = to_json(sample_project());
  j["deployed_slug"] = nullptr;
  j["template_version"] = nullptr;
  j["unknown"] = "ignored";
  auto read = project_from_json(j);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, sample_project());
}

TEST(ProjectJson, StrictAboutRequiredMembersAndTypes) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"missing created_at", [](Json& j) { j.erase("created_at"); }, "missing field `created_at`"},
      {"missing template", [](Json& j) { j.erase("template"); }, "missing field `template`"},
      {"unknown template", [](Json& j) { j["template"] = "copilot"; },
       "unknown variant `copilot`, expected one of `claude`, `codex`, `gemini`"},
      {"port out of range", [](Json& j) { j["port"] = 70000; }, "invalid value: integer `70000`, expected u16"},
      {"port as text", [](Json& j) { j["port"] = "3100"; }, "invalid type: string \"3100\", expected u16"},
      {"negative pid", [](Json& j) { j["go_server_pid"] = -1; }, "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    Json j = to_json(sample_project());
    c.change(j);
    auto r = project_from_json(j);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(ProjectsFileJson, RootKeysInOrderAndRequired) {
  ProjectsFile f;
  f.projects.push_back(sample_project());
  f.next_port = 3101;
  Json j = to_json(f);
  EXPECT_EQ(j.begin().key(), "projects");
  EXPECT_EQ(std::next(j.begin()).key(), "next_port");
  EXPECT_EQ(projects_file_from_json(Json::parse(R"({"projects":[]})")).error(), "missing field `next_port`");
  EXPECT_EQ(projects_file_from_json(Json::parse(R"({"next_port":3100})")).error(), "missing field `projects`");
}

TEST(StartServerResultJson, NullWhenNothingSynced) {
  EXPECT_EQ(dump_compact(to_json(StartServerResult{12, std::nullopt})), R"({"pid":12,"template_updated_to":null,"hot_reload":"off","hot_reload_notice":false})");
  EXPECT_EQ(dump_compact(to_json(StartServerResult{12, 3})), R"({"pid":12,"template_updated_to":3,"hot_reload":"off","hot_reload_notice":false})");
}

TEST(PreferencesJson, LanguageNullOptionalsOmittedThemeRequired) {
  EXPECT_EQ(dump_compact(to_json(AppPreferences{})), R"({"theme":"system","language":null})");
  AppPreferences full{"dark", "fr", "abc", true, "own-account"};
  EXPECT_EQ(dump_compact(to_json(full)),
            R"({"theme":"dark","language":"fr","last_active_project_id":"abc","onboarding_completed":true,)"
            R"("deploy_mode":"own-account"})");
  EXPECT_EQ(preferences_from_json(to_json(full)), full);
  EXPECT_EQ(preferences_from_json(Json::parse(R"({"language":"en"})")).error(), "missing field `theme`");
  auto lenient = preferences_from_json(Json::parse(R"({"theme":"light","language":null,"extra":1})"));
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(*lenient, (AppPreferences{"light", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(AuthJson, ImageWrittenAsNullAndUnknownMembersIgnored) {
  auto state = auth_state_from_json(Json::parse(
      R"({"token":"t","expiresAt":"2030-01-01T00:00:00Z","user":{"id":"u","name":"N","email":"e@x","extra":1}})"));
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(dump_compact(to_json(*state)),
            R"({"token":"t","expiresAt":"2030-01-01T00:00:00Z","user":{"id":"u","name":"N","email":"e@x","image":null}})");
  EXPECT_EQ(auth_state_from_json(Json::parse(R"({"token":"t","user":{}})")).error(), "missing field `expiresAt`");
  EXPECT_EQ(auth_user_from_json(Json::parse(R"({"id":"u","name":"N"})")).error(), "missing field `email`");
}

TEST(WorkspaceJson, NullableMembersWrittenAsNull) {
  auto w = workspace_from_json(Json::parse(
      R"({"id":"1","name":"n","slug":"s","machineState":"started","region":"iad","template":"claude",)"
      R"("createdAt":"c","updatedAt":"u","other":true})"));
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(dump_compact(to_json(*w)),
            R"({"id":"1","name":"n","slug":"s","machineState":"started","region":"iad","template":"claude",)"
            R"("errorMessage":null,"suspendedAt":null,"suspendReason":null,"createdAt":"c","updatedAt":"u"})");
  EXPECT_EQ(workspace_from_json(Json::parse(R"({"id":"1"})")).error(), "missing field `name`");
}

TEST(DeployResponseJson, RequiredIdAndSlugTypedOptionals) {
  auto r = deploy_response_from_json(Json::parse(R"({"id":"w1","slug":"s","maxMachines":3,"volumeId":null})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->maxMachines, 3u);
  EXPECT_FALSE(r->volumeId.has_value());
  EXPECT_EQ(deploy_response_from_json(Json::parse(R"({"slug":"s"})")).error(), "missing field `id`");
  EXPECT_FALSE(deploy_response_from_json(Json::parse(R"({"id":"w","slug":"s","maxMachines":"3"})")).has_value());
}

TEST(EventPayloads, MembersInDeclaredOrder) {
  EXPECT_EQ(dump_compact(to_json(DeployStartResult{"deploy-1", "app"})), R"({"job_id":"deploy-1","slug":"app"})");
  EXPECT_EQ(dump_compact(to_json(DeployLogPayload{"deploy-1", "line"})), R"({"job_id":"deploy-1","line":"line"})");
  EXPECT_EQ(dump_compact(to_json(DeployStatusPayload{"d", "p", "s", DeployStatus::Cancelled, std::nullopt})),
            R"({"job_id":"d","project_id":"p","slug":"s","status":"Cancelled","error":null})");
  EXPECT_EQ(dump_compact(to_json(SetupProgress{"Downloading Go", 0.5, 8, 2})),
            R"({"step":"Downloading Go","progress":0.5,"total_steps":8,"current_step":2})");
  EXPECT_EQ(dump_compact(to_json(ChatLinePayload{"s", "  x"})), R"({"session_id":"s","line":"  x"})");
  EXPECT_EQ(dump_compact(to_json(ChatDonePayload{"s", -1})), R"({"session_id":"s","exit_code":-1})");
}

}  // namespace
}  // namespace talven
