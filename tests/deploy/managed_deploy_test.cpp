// Managed deploys end to end: the real talven-service as the maker's service, fake ko and flyctl that
// honour their command lines, and the commands called over IPC as the UI calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "commands/deploy/job_registry.hpp"
#include "deploy_fixture.hpp"
#include "lib/log_targets.hpp"
#include "support/log_capture.hpp"
#include "support/service_process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kProject = "11111111-2222-4333-8444-555555555555";
const std::string kSession = "sess-secret-1";

Json workspace_json(const std::string& id, const std::string& slug, const Json& extra = Json::object()) {
  Json w{{"id", id},
         {"name", slug},
         {"slug", slug},
         {"machineState", "started"},
         {"region", "iad"},
         {"template", "claude"},
         {"createdAt", "2026-01-02T03:04:05Z"},
         {"updatedAt", "2026-01-02T03:04:05Z"},
         {"owner", "user-1"}};
  for (const auto& [k, v] : extra.items()) w[k] = v;
  return w;
}

// The service's stored workspace of a slug, or null.
Json stored_workspace(const ServiceProcess& service, const std::string& slug) {
  const Json state = service.state();  // kept alive: the loop below reads into it
  for (const auto& w : state["workspaces"]) {
    if (w["slug"] == slug) return w;
  }
  return nullptr;
}

std::vector<Json> requests_to(const ServiceProcess& service, const std::string& method, const std::string& fragment) {
  std::vector<Json> out;
  const Json requests = service.requests();
  for (const auto& r : requests) {
    const std::string path = r["path"].get<std::string>();
    // "=<path>": that path exactly; otherwise any path containing the fragment.
    bool match = fragment.starts_with("=") ? path == fragment.substr(1) : path.find(fragment) != std::string::npos;
    if (r["method"] == method && match) out.push_back(r);
  }
  return out;
}

std::string mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%o", st.st_mode & 0777);
  return buf;
}

// The service comes first (a base built before the app), so the app's settings can name its URL. It
// knows one workspace of the signed-in user, "kept": three machines, a known machine, no volume; and
// "old", for removal.
struct ServiceHolder {
  ServiceProcess service{ServiceOptions{
      .initial_state = Json{{"sessions", Json::array({seeded_session(kSession)})},
                            {"workspaces",
                             Json::array({workspace_json("ws-1", "kept", {{"appName", "talven-kept"}, {"machineId", "m-1"},
                                                              {"volumeId", nullptr}, {"deployToken", "FlyV1 old"},
                                                              {"maxMachines", 3}}),
                              workspace_json("ws-2", "old", {{"appName", "talven-old"}, {"deployToken", "FlyV1 x"}})})}}}};
};

class ManagedDeploy : public ServiceHolder, public DeployTestBase {
 protected:
  ManagedDeploy() : DeployTestBase([this](Settings& s) { s.service_api_base = service.url(); }) {
    write_text(app.data_dir() / "auth.json", seeded_session(kSession).dump(2));
    client = app.connect();
  }

  std::string deploy(const std::string& project_id, const std::string& slug) {
    Json result = client->call_ok("deploy_project", {{"projectId", project_id}, {"slug", slug}});
    EXPECT_TRUE(result["job_id"].get<std::string>().starts_with("deploy-")) << result;
    return result["job_id"].get<std::string>();
  }
  std::string deploy(const std::string& slug = "shop") { return deploy(kProject, slug); }

  std::unique_ptr<IpcClient> client;
};

TEST_F(ManagedDeploy, FirstDeployCreatesTheWorkspaceStreamsOutputLinksAndRegistersTheMachine) {
  LogCapture logs;
  add_project(kProject, "shop");
  ko.set_scenario({{"build", {{"output", Json::array({{{"out", "ko: building"}}, {{"err", "ko: pushing"}},
                                                      {{"out", "ko: done"}}})}}}});
  flyctl.set_scenario({{"deploy", {{"output", out_lines({"fly: release v1"})}}},
                       {"machine list", {{"stdout", R"([{"id": "m-777", "state": "started"}])"}}}});

  const std::string job = deploy("shop");
  auto statuses = finish(job);
  ASSERT_EQ(statuses.size(), 1u) << events.all_text();
  EXPECT_EQ(statuses[0], (Json{{"job_id", job}, {"project_id", kProject}, {"slug", "shop"},
                              {"status", "Success"}, {"error", nullptr}}));

  // Standard output lines in order; standard error ones marked, each stream in its own order.
  auto lines = events.lines(job);
  EXPECT_EQ(split_stderr(lines, false),
            (std::vector<std::string>{"==> Building image with ko...", "ko: building", "ko: done",
                                      "==> Deploying to Fly.io...", "fly: release v1"}));
  EXPECT_EQ(split_stderr(lines, true), std::vector<std::string>{"[stderr] ko: pushing"});

  // The service step: one create request with the three members, then the machine registered.
  auto creates = requests_to(service, "POST", "=/api/workspaces");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(Json::parse(creates[0]["body"].get<std::string>()),
            (Json{{"name", "shop"}, {"template", "claude"}, {"region", "iad"}}));
  Json stored = stored_workspace(service, "shop");
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["machineId"], "m-777");
  const std::string token = stored["deployToken"].get<std::string>();
  const std::string volume = stored["volumeId"].get<std::string>();
  EXPECT_EQ(deployed_slug(kProject), "shop");

  // ko: its command line in the project folder, the repository and a private credentials folder.
  auto builds = ko.calls("build");
  ASSERT_EQ(builds.size(), 1u);
  const Json& build = builds[0];
  EXPECT_EQ(build["cwd"], project_dir("shop").string());
  EXPECT_EQ(build["env"]["KO_DOCKER_REPO"], "registry.test/talven-shop");
  EXPECT_EQ(build["env"]["FLY_API_TOKEN"], token);
  const fs::path docker_config = build["env"]["DOCKER_CONFIG"].get<std::string>();
  EXPECT_EQ(docker_config.parent_path(), system_temp.path());
  EXPECT_TRUE(docker_config.filename().string().starts_with("talven-deploy-"));
  EXPECT_EQ(build["docker_config"]["dir_mode"], "700");
  EXPECT_EQ(build["docker_config"]["file_mode"], "600");
  Json config = Json::parse(build["docker_config"]["text"].get<std::string>());
  EXPECT_EQ(config["credsStore"], "");
  EXPECT_EQ(config["auths"].size(), 1u);
  EXPECT_TRUE(config["auths"]["registry.test"]["auth"].is_string());
  EXPECT_EQ(build["ko_yaml"], read_text(project_dir("shop") / ".ko.yaml"));
  EXPECT_FALSE(fs::exists(docker_config)) << "the credentials folder outlived the job";

  // flyctl: one machine, so --ha=false; the workspace's volume mounted.
  auto deploys = flyctl.calls("deploy");
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0]["argv"], (Json{"deploy", "--ha=false", "--image", "registry.test/talven-shop:latest", "--app",
                                      "talven-shop"}));
  EXPECT_EQ(deploys[0]["env"]["FLY_API_TOKEN"], token);
  EXPECT_NE(deploys[0]["fly_toml"].get<std::string>().find("[mounts]\n  source = \"" + volume + "\"\n"),
            std::string::npos);
  auto lookups = flyctl.calls("machine list");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0]["argv"], (Json{"machine", "list", "--app", "talven-shop", "--json"}));
  EXPECT_EQ(lookups[0]["env"]["FLY_API_TOKEN"], token);
  EXPECT_EQ(lookups[0]["env"]["HOME"], system_temp.path().string());

  const std::string t(log_target::kDeploy);
  EXPECT_TRUE(logs.contains(t, "INFO", "Deploy: deploying 'shop' (template: claude, linked: false)"));
  EXPECT_TRUE(logs.contains(t, "INFO", "Deploy: workspace created at shop.talven.test (app: talven-shop)"));
  EXPECT_TRUE(logs.contains(t, "INFO", "Deploy: registering machine m-777 for shop"));
  EXPECT_TRUE(logs.contains(t, "INFO", "Deploy job " + job + " finished: Success"));
  EXPECT_TRUE(logs.contains(t, "WARN", "deploy stderr: ko: pushing"));
  // Neither the deploy token nor the session token is ever logged or sent in an event.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(kSession), std::string::npos) << line;
  }
  EXPECT_EQ(events.all_text().find(token), std::string::npos);
}

TEST_F(ManagedDeploy, LinkedProjectReusesItsWorkspaceAndAGoneOneIsRecreated) {
  const std::string kept = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string gone = "aaaaaaaa-0000-4000-8000-000000000002";
  add_project(kept, "kept-dir", "kept", AgentTemplate::Gemini);
  add_project(gone, "gone-dir", "vanished", AgentTemplate::Gemini);
  // An existing fly.toml is replaced; an existing .ko.yaml is the user's and stays.
  write_text(project_dir("kept-dir") / "fly.toml", "old");
  write_text(project_dir("kept-dir") / ".ko.yaml", "mine\n");

  // Linked: the deploy token of its workspace, its app, three machines (no --ha=false), no volume.
  Json started = client->call_ok("deploy_project", {{"projectId", kept}, {"slug", "ignored"}});
  EXPECT_EQ(started["slug"], "kept");
  auto statuses = finish(started["job_id"].get<std::string>());
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["status"], "Success") << statuses[0];
  EXPECT_EQ(requests_to(service, "GET", "/by-slug/kept/deploy-token").size(), 1u);
  EXPECT_TRUE(requests_to(service, "POST", "=/api/workspaces").empty());
  auto deploys = flyctl.calls("deploy");
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0]["argv"], (Json{"deploy", "--image", "registry.test/talven-kept:latest", "--app", "talven-kept"}));
  EXPECT_EQ(deploys[0]["env"]["FLY_API_TOKEN"], stored_workspace(service, "kept")["deployToken"]);
  const std::string toml = read_text(project_dir("kept-dir") / "fly.toml");
  EXPECT_TRUE(toml.starts_with("app = \"talven-kept\"\n")) << toml;
  EXPECT_EQ(toml.find("[mounts]"), std::string::npos);
  EXPECT_EQ(read_text(project_dir("kept-dir") / ".ko.yaml"), "mine\n");
  EXPECT_TRUE(flyctl.calls("machine list").empty()) << "the machine is known already";

  // Linked to a workspace the service no longer knows (404): the link goes, the same call creates one.
  service.clear_requests();
  Json recreated = client->call_ok("deploy_project", {{"projectId", gone}, {"slug", "fresh"}});
  EXPECT_EQ(recreated["slug"], "fresh");
  auto again = finish(recreated["job_id"].get<std::string>());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["status"], "Success");
  EXPECT_EQ(requests_to(service, "GET", "/by-slug/vanished/deploy-token").size(), 1u);
  auto creates = requests_to(service, "POST", "=/api/workspaces");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(Json::parse(creates[0]["body"].get<std::string>()),
            (Json{{"name", "fresh"}, {"template", "gemini"}, {"region", "iad"}}));
  EXPECT_EQ(deployed_slug(gone), "fresh");
  EXPECT_EQ(deployed_slug(kept), "kept");
}

TEST_F(ManagedDeploy, AFailingScriptReportsTheLastTwentyStderrLinesAndKeepsTheLink) {
  add_project(kProject, "shop", "shop");
  // The service does not know "shop": a new workspace is made, but the deploy fails, so no link is set.
  std::vector<std::string> errors;
  for (int i = 1; i <= 30; ++i) errors.push_back("error line " + std::to_string(i));
  ko.set_scenario({{"build", {{"output", err_lines(errors)}, {"exit", 2}}}});

  const std::string job = deploy("shop");
  auto statuses = finish(job);
  ASSERT_EQ(statuses.size(), 1u);
  std::string expected = "Deploy process exited with code 2:";
  for (int i = 11; i <= 30; ++i) expected += "\nerror line " + std::to_string(i);
  EXPECT_EQ(statuses[0]["status"], "Failed");
  EXPECT_EQ(statuses[0]["error"], expected);
  EXPECT_EQ(split_stderr(events.lines(job), true).size(), 30u);
  EXPECT_TRUE(flyctl.calls("deploy").empty()) << "the chain stops at the failed build";
  // The 404 cleared the link; the failure did not set the new one.
  EXPECT_EQ(deployed_slug(kProject), std::nullopt);
}

// The script succeeded, but the project's link to its deployment cannot be written (the project registry
// became unreadable meanwhile): the deploy is reported as failed, with the reason, not as a success.
TEST_F(ManagedDeploy, ADeployWhoseLinkCannotBeRecordedReportsTheFailure) {
  add_project(kProject, "shop");
  ko.set_scenario({{"build", {{"output", out_lines({"ko: started"})}, {"wait_for", release_file()}}}});
  const std::string job = deploy("shop");
  ASSERT_TRUE(events.wait_line(job, "ko: started"));
  const fs::path registry = app.data_dir() / "projects.json";
  fs::rename(registry, app.data_dir() / "projects.saved.json");
  fs::create_directories(registry / "in-the-way");
  release();
  auto statuses = finish(job);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["status"], "Failed");
  EXPECT_TRUE(statuses[0]["error"].get<std::string>().starts_with(
      "Deployed, but failed to record the deployment 'shop' for the project: "))
      << statuses[0];
}

TEST_F(ManagedDeploy, CancelReportsTwiceRefusesSecondDeploysAndRemovesTheCredentials) {
  add_project(kProject, "shop");
  ko.set_scenario({{"build", {{"output", out_lines({"ko: started"})}, {"wait_for", release_file()}}}});

  const std::string job = deploy("shop");
  ASSERT_TRUE(events.wait_line(job, "ko: started"));
  const fs::path docker_config = ko.calls("build").at(0)["env"]["DOCKER_CONFIG"].get<std::string>();
  EXPECT_TRUE(fs::exists(docker_config / "config.json"));
  EXPECT_EQ(mode_of(docker_config), "700");

  // A second deploy of the same project is refused at once, before any request.
  service.clear_requests();
  EXPECT_EQ(client->call_error("deploy_project", {{"projectId", kProject}, {"slug", "shop"}}),
            (Json{{"type", "ServerError"}, {"message", "A deploy is already running for this project"}}));
  EXPECT_TRUE(service.requests().empty());

  client->call_ok("cancel_deploy", {{"jobId", job}});
  EXPECT_EQ(client->call_error("cancel_deploy", {{"jobId", job}}),
            (Json{{"type", "ServerError"}, {"message", "Deploy job not found"}}));
  EXPECT_EQ(client->call_error("cancel_deploy", {{"jobId", "deploy-unknown"}}),
            (Json{{"type", "ServerError"}, {"message", "Deploy job not found"}}));

  // The cancel ends ko too (it is never released here): the cancel's own status comes first, then the
  // runner reports the end with the slug and removes the credentials.
  auto statuses = finish(job);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], (Json{{"job_id", job}, {"project_id", kProject}, {"slug", ""}, {"status", "Cancelled"},
                               {"error", nullptr}}));
  EXPECT_EQ(statuses[1], (Json{{"job_id", job}, {"project_id", kProject}, {"slug", "shop"},
                               {"status", "Cancelled"}, {"error", nullptr}}));
  EXPECT_FALSE(fs::exists(docker_config));
  EXPECT_TRUE(flyctl.calls("deploy").empty()) << "nothing after the cancelled step runs";
  EXPECT_EQ(deployed_slug(kProject), std::nullopt);
}

TEST_F(ManagedDeploy, RefusalsBeforeTheScriptWriteNothing) {
  add_project(kProject, "shop");
  const fs::path dir = project_dir("shop");
  // Credentials folders go to the system temporary folder, which is this test's own (the fixture's).
  auto count_credentials = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(system_temp.path())) {
      if (e.path().filename().string().starts_with("talven-deploy-")) ++n;
    }
    return n;
  };

  // Signed out: nothing is sent, nothing written.
  fs::remove(app.data_dir() / "auth.json");
  EXPECT_EQ(client->call_error("deploy_project", {{"projectId", kProject}, {"slug", "shop"}}),
            (Json{{"type", "NotAuthenticated"}}));
  EXPECT_TRUE(service.requests().empty());
  write_text(app.data_dir() / "auth.json", seeded_session(kSession).dump(2));

  struct Case {
    std::string name;
    std::function<void()> arrange;
    Json args;
    Json error;
  };
  const Case cases[] = {
      {"unknown project", [] {}, {{"projectId", "nope"}, {"slug", "shop"}},
       {{"type", "ServerError"}, {"message", "Project not found"}}},
      {"flyctl missing", [&] { fs::remove(flyctl.path()); }, {{"projectId", kProject}, {"slug", "shop"}},
       {{"type", "ServerError"}, {"message", "flyctl not installed. Please run setup first."}}},
      {"ko missing", [&] { FakeTool again(flyctl.path()); fs::remove(ko.path()); },
       {{"projectId", kProject}, {"slug", "shop"}},
       {{"type", "ServerError"}, {"message", "ko not installed. Please run setup first."}}},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(client->call_error("deploy_project", c.args), c.error) << c.name;
  }
  EXPECT_TRUE(service.requests().empty());
  FakeTool ko_again(ko.path());

  // A name the service refuses (409) and an app name that is not a plain name: refused before writing.
  service.set_rules(Json::array({{{"method", "POST"}, {"path", "/api/workspaces"}, {"status", 409},
                                   {"json", {{"error", "Workspace name 'shop' is already taken"}}}, {"times", 1}}}));
  EXPECT_EQ(client->call_error("deploy_project", {{"projectId", kProject}, {"slug", "shop"}}),
            (Json{{"type", "SlugTaken"}, {"message", "Workspace name 'shop' is already taken"}}));
  service.set_rules(Json::array({{{"method", "POST"}, {"path", "/api/workspaces"}, {"status", 201},
                                   {"json", {{"id", "w9"}, {"slug", "shop"}, {"appName", "x && touch pwned"},
                                             {"deployToken", "FlyV1 t"}}},
                                   {"times", 1}}}));
  Json odd = client->call_error("deploy_project", {{"projectId", kProject}, {"slug", "shop"}});
  EXPECT_EQ(odd["type"], "ServerError");
  EXPECT_EQ(odd["message"], "Invalid Fly.io app name 'x && touch pwned': only letters, digits and inner hyphens are allowed");

  for (const char* name : {"fly.toml", ".ko.yaml"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
  EXPECT_EQ(count_credentials(), 0u) << "no credentials folder was written";
  EXPECT_TRUE(ko.calls().empty());
  EXPECT_EQ(deploy::job_registry().size(), 0u);
}

TEST_F(ManagedDeploy, RemoveDeletesTheListedWorkspaceAndAlwaysClearsTheLink) {
  add_project("p1", "p1", "old");
  add_project("p2", "p2", "unlisted");
  EXPECT_TRUE(client->call_ok("remove_managed_deploy", {{"projectId", "p1"}, {"slug", "old"}}).is_null());
  EXPECT_EQ(requests_to(service, "DELETE", "/api/workspaces/ws-2").size(), 1u);
  EXPECT_TRUE(stored_workspace(service, "old").is_null());
  EXPECT_TRUE(stored_workspace(service, "kept").is_object());

  service.clear_requests();
  EXPECT_TRUE(client->call_ok("remove_managed_deploy", {{"projectId", "p2"}, {"slug", "unlisted"}}).is_null());
  EXPECT_TRUE(requests_to(service, "DELETE", "").empty());
  EXPECT_EQ(deployed_slug("p1"), std::nullopt);
  EXPECT_EQ(deployed_slug("p2"), std::nullopt);

  service.set_rules(Json::array({{{"method", "GET"}, {"path", "/api/workspaces"}, {"status", 500}, {"times", 1}}}));
  EXPECT_EQ(client->call_error("remove_managed_deploy", {{"projectId", "p1"}, {"slug", "old"}}),
            (Json{{"type", "ServerError"}, {"message", "Failed to list workspaces"}}));
  fs::remove(app.data_dir() / "auth.json");
  EXPECT_EQ(client->call_error("remove_managed_deploy", {{"projectId", "p1"}, {"slug", "old"}}),
            (Json{{"type", "NotAuthenticated"}}));
}

}  // namespace
}  // namespace talven
