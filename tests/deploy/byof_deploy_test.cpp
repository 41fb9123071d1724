// Own-account deploys with a fake flyctl standing in for the user's Fly.io sign-in and apps.
#include <gtest/gtest.h>

#include "deploy_fixture.hpp"
#include "lib/log_targets.hpp"
#include "support/log_capture.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kProject = "22222222-3333-4444-8555-666666666666";
// The tests look for this text in log lines and events, so it must be one that can't occur there
// by chance.
const std::string kUserToken = "fo1_user-secret-token";

// Adds a client and a signed-in user to the shared deploy fixture, whose fakes `flyctl` and `ko`
// record each call for the tests to inspect. The client belongs to this class and so is destroyed
// before the application in the base.
class ByofDeploy : public DeployTestBase {
 protected:
  ByofDeploy() { client = app.connect(); }

  // flyctl as a signed-in user; `steps` replaces or adds commands.
  void fly(const Json& steps = Json::object()) const {
    // The token is padded with spaces and a newline on purpose: the deploy has to trim it. There
    // is no default for "apps info", the command that decides between reusing and creating an app,
    // so tests that get that far set it: exit code 0 means the app exists, 1 that it doesn't.
    Json scenario = {{"auth whoami", {{"stdout", "ada@example.com\n"}}},
                     {"auth token", {{"stdout", "  " + kUserToken + "\n"}}}};
    // A step replaces the default for its command as a whole; the two aren't merged.
    for (const auto& [k, v] : steps.items()) scenario[k] = v;
    flyctl.set_scenario(scenario);
  }
  // Returns the whole reply, with either "ok" or "error" in it, so tests of refusals can use it as
  // well.
  Json deploy(const std::string& name) {
    return client->call("deploy_project_byof", {{"projectId", kProject}, {"appName", name}});
  }

  std::unique_ptr<IpcClient> client;
};

TEST_F(ByofDeploy, FlyAuthStatusAndLoginFollowTheExitCode) {
  fs::remove(flyctl.path());
  EXPECT_EQ(client->call_error("fly_auth_status"),
            (Json{{"type", "ServerError"}, {"message", "flyctl not installed. Please run setup first."}}));
  // Puts a fake back at the path removed above. Scenarios and recorded calls still go through
  // `flyctl`, which stands for the same path.
  FakeTool installed(flyctl.path());
  for (int code : {0, 1}) {
    // Exit code 1 is an answer here, not a failure: both commands reply with false, while a
    // missing flyctl gives an error.
    flyctl.set_scenario({{"auth whoami", {{"exit", code}}}, {"auth login", {{"exit", code}}}});
    EXPECT_EQ(client->call_ok("fly_auth_status"), code == 0) << code;
    EXPECT_EQ(client->call_ok("fly_auth_login"), code == 0) << code;
  }
  EXPECT_EQ(flyctl.calls("auth login").at(0)["argv"], (Json{"auth", "login"}));
}

TEST_F(ByofDeploy, FirstDeployCreatesTheAppUnderItsNormalisedNameAndLinksIt) {
  // Created before the deploy starts, so that its log lines are captured from the beginning.
  LogCapture logs;
  add_project(kProject, "shop");
  // The app isn't found, so it has to be created. "apps create" has no step and succeeds, as the
  // job's outcome shows.
  fly({{"apps info", {{"exit", 1}}}, {"deploy", {{"output", out_lines({"fly: done"})}}}});

  // Becomes my-shop: lower case, a hyphen for the space, and no trace of the exclamation mark at
  // the end.
  Json reply = deploy("My Shop!");
  ASSERT_TRUE(reply.contains("ok")) << reply;
  EXPECT_EQ(reply["ok"]["slug"], "my-shop");
  const std::string job = reply["ok"]["job_id"].get<std::string>();
  auto statuses = finish(job);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], (Json{{"job_id", job}, {"project_id", kProject}, {"slug", "my-shop"},
                              {"status", "Success"}, {"error", nullptr}}));
  EXPECT_EQ(deployed_slug(kProject), "my-shop");

  std::vector<std::string> commands;
  for (const auto& call : flyctl.calls()) commands.push_back(call["command"].get<std::string>());
  // The order matters: sign-in is checked before anything is created, and the app exists before
  // the deploy. The ko build keeps its own record, so its place in the sequence doesn't show here.
  EXPECT_EQ(commands, (std::vector<std::string>{"auth whoami", "apps info", "apps create", "auth token", "deploy"}));
  EXPECT_EQ(flyctl.calls("apps info").at(0)["argv"], (Json{"apps", "info", "my-shop", "--json"}));
  EXPECT_EQ(flyctl.calls("apps create").at(0)["argv"], (Json{"apps", "create", "my-shop", "--org", "personal"}));
  const Json deploy_call = flyctl.calls("deploy").at(0);
  EXPECT_EQ(deploy_call["argv"], (Json{"deploy", "--ha=false", "--image", "registry.test/my-shop:latest", "--app", "my-shop"}));
  EXPECT_EQ(deploy_call["env"]["FLY_API_TOKEN"], kUserToken) << "the token, trimmed";
  EXPECT_TRUE(deploy_call["fly_toml"].get<std::string>().starts_with("app = \"my-shop\"\n"));
  EXPECT_EQ(deploy_call["fly_toml"].get<std::string>().find("[mounts]"), std::string::npos);
  const Json build = ko.calls("build").at(0);
  // The image is built for a repository named after the app, the same one that `--image` names in
  // the deploy call.
  EXPECT_EQ(build["env"]["KO_DOCKER_REPO"], "registry.test/my-shop");
  // The fake recorded the mode while ko was running: only the owner may read the registry login.
  // The directory itself must be gone once the job has ended.
  EXPECT_EQ(build["docker_config"]["file_mode"], "600");
  EXPECT_FALSE(fs::exists(build["env"]["DOCKER_CONFIG"].get<std::string>()));
  // The clean-up that destroys a newly created app belongs to failed and cancelled jobs; after a
  // success it must not run.
  EXPECT_TRUE(flyctl.calls("apps destroy").empty());
  EXPECT_TRUE(flyctl.calls("machine list").empty());

  const std::string t(log_target::kDeploy);
  EXPECT_TRUE(logs.contains(t, "INFO", "Deploy BYOF: creating Fly app 'my-shop'"));
  EXPECT_TRUE(logs.contains(t, "INFO", "Deploy BYOF job " + job + " finished: Success"));
  // The token may reach flyctl through its environment, but no log line, and by the next check no
  // event either.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kUserToken), std::string::npos) << line;
  EXPECT_EQ(events.all_text().find(kUserToken), std::string::npos);
}

TEST_F(ByofDeploy, AFailedOrCancelledFirstDeployDestroysTheAppItCreatedAndOnlyThat) {
  add_project(kProject, "shop");
  // The deciding question is who made the app: one the job created is destroyed again, while one
  // the user already had must survive a failure.
  struct Case {
    std::string name;
    bool owned;   // apps info succeeds: the user's app is reused
    bool cancel;  // cancelled while ko runs, instead of failing flyctl deploy
    bool destroyed;
  };
  const Case cases[] = {
      {"failed, created", false, false, true},
      {"cancelled, created", false, true, true},
      {"failed, reused", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Call records pile up in these files, so they are removed to make the counts below hold for
    // one case. The release file has to go as well: left over from an earlier case, it would let
    // ko run on without waiting.
    fs::remove(flyctl.path().string() + ".calls.jsonl");
    fs::remove(ko.path().string() + ".calls.jsonl");
    fs::remove(release_file());
    fly({{"apps info", {{"exit", c.owned ? 0 : 1}}},
         {"deploy", {{"output", err_lines({"Error: boom"})}, {"exit", 1}}}});
    // With `wait_for` the build hangs until the release file appears, which gives the cancel a
    // fixed point to hit. The other cases reset the scenario to empty.
    ko.set_scenario(c.cancel ? Json{{"build", {{"wait_for", release_file()}}}} : Json::object());
    Json reply = deploy("shop-app");
    ASSERT_TRUE(reply.contains("ok")) << reply;
    const std::string job = reply["ok"]["job_id"].get<std::string>();
    if (c.cancel) {
      // Once the build is recorded, the app has been created and ko is waiting, so the cancel
      // lands in the middle of the job. Only then is ko released.
      ASSERT_TRUE(eventually([&] { return !ko.calls("build").empty(); }));
      client->call_ok("cancel_deploy", {{"jobId", job}});
      release();
    }
    auto statuses = finish(job);
    ASSERT_FALSE(statuses.empty());
    // The last status counts, since a job may report more than one.
    EXPECT_EQ(statuses.back()["status"], c.cancel ? "Cancelled" : "Failed");
    if (!c.cancel) {
      EXPECT_EQ(statuses.back()["error"], "Deploy process exited with code 1:\nError: boom");
    }
    auto destroys = flyctl.calls("apps destroy");
    EXPECT_EQ(destroys.size(), c.destroyed ? 1u : 0u);
    if (c.destroyed && !destroys.empty()) {
      EXPECT_EQ(destroys[0]["argv"], (Json{"apps", "destroy", "shop-app", "--yes"}));
    }
    EXPECT_EQ(flyctl.calls("apps create").size(), c.owned ? 0u : 1u);
    // No link may remain after any case. The cases share one project, so a leftover link would
    // also make the next one start as a linked project.
    EXPECT_EQ(deployed_slug(kProject), std::nullopt);
  }
}

TEST_F(ByofDeploy, RefusalsCreateAndWriteNothing) {
  add_project(kProject, "shop");
  add_project("linked", "linked", "gone-app");
  struct Case {
    std::string name;
    Json steps;
    std::string project;
    std::string app_name;
    Json error;
  };
  // Each case stops at a different point on the way to a deploy. The same failing "apps info"
  // means two things: an unlinked project goes on to create the app, whereas a linked one gets
  // AppNotFound and no new app. A refused creation is SlugTaken only if flyctl's output says so;
  // other output is passed on as it is, newline included. "!!!" normalises to nothing, hence the
  // empty name in its message.
  const Case cases[] = {
      {"signed out of Fly.io", {{"auth whoami", {{"exit", 1}}}}, kProject, "shop",
       {{"type", "ServerError"}, {"message", "Not authenticated with Fly.io. Please run 'fly auth login' first."}}},
      {"name of another user", {{"apps info", {{"exit", 1}}},
                                {"apps create", {{"output", err_lines({"Error: Name has already been taken"})}, {"exit", 1}}}},
       kProject, "Taken",
       {{"type", "SlugTaken"}, {"message", "The name 'taken' is already taken on Fly.io. Please choose a different name."}}},
      {"creation refused otherwise", {{"apps info", {{"exit", 1}}},
                                      {"apps create", {{"output", err_lines({"Error: payment required"})}, {"exit", 1}}}},
       kProject, "shop",
       {{"type", "ServerError"}, {"message", "Failed to create Fly app 'shop': Error: payment required\n"}}},
      {"linked app vanished", {{"apps info", {{"exit", 1}}}}, "linked", "gone-app",
       {{"type", "AppNotFound"}, {"message", "Fly app 'gone-app' no longer exists. Please set up deployment again."}}},
      {"no token", {{"apps info", {{"exit", 0}}}, {"auth token", {{"exit", 1}}}}, kProject, "shop",
       {{"type", "ServerError"}, {"message", "Failed to get Fly auth token. Please run 'fly auth login'."}}},
      {"nothing left of the name", Json::object(), kProject, "!!!",
       {{"type", "ServerError"},
        {"message", "Invalid Fly.io app name '': only letters, digits and inner hyphens are allowed"}}},
  };
  for (const auto& c : cases) {
    fs::remove(flyctl.path().string() + ".calls.jsonl");
    fly(c.steps);
    Json reply = client->call("deploy_project_byof", {{"projectId", c.project}, {"appName", c.app_name}});
    EXPECT_EQ(reply["error"], c.error) << c.name << ": " << reply;
    EXPECT_TRUE(flyctl.calls("deploy").empty()) << c.name;
  }
  // The records of ko aren't cleared in the loop, so this covers all the cases at once: none of
  // them got as far as a build.
  EXPECT_TRUE(ko.calls().empty());
  EXPECT_EQ(deployed_slug("linked"), std::nullopt) << "a vanished app's link is cleared";
  // Only the token case got as far as the files; the signed-out one created no app.
  EXPECT_FALSE(fs::exists(project_dir("linked") / "fly.toml"));
}

TEST_F(ByofDeploy, RemoveClearsTheLinkAlsoForAnAppFlyNoLongerKnows) {
  add_project(kProject, "shop", "my-app");
  struct Case {
    Json destroy;
    Json expected;  // null: success
  };
  // Exit code 1 alone doesn't decide. If the output says that the app can't be found, in either
  // wording, the goal is reached and the link goes. Any other failure is reported with flyctl's
  // output.
  const Case cases[] = {
      {{{"exit", 0}}, nullptr},
      {{{"output", err_lines({"Error: Could not find App \"my-app\""})}, {"exit", 1}}, nullptr},
      {{{"output", err_lines({"app not found"})}, {"exit", 1}}, nullptr},
      {{{"output", err_lines({"Error: unauthorized"})}, {"exit", 1}},
       {{"type", "ServerError"}, {"message", "Failed to destroy Fly app 'my-app': Error: unauthorized\n"}}},
  };
  for (const auto& c : cases) {
    (void)set_link(kProject, "my-app");
    flyctl.set_scenario({{"apps destroy", c.destroy}});
    Json reply = client->call("remove_byof_deploy", {{"projectId", kProject}, {"appName", "my-app"}});
    if (c.expected.is_null()) {
      EXPECT_TRUE(reply.contains("ok")) << reply;
      EXPECT_EQ(deployed_slug(kProject), std::nullopt);
    } else {
      EXPECT_EQ(reply["error"], c.expected);
      // The app may still be there after this failure, so the link to it must stay.
      EXPECT_EQ(deployed_slug(kProject), "my-app");
    }
  }
  EXPECT_EQ(flyctl.calls("apps destroy").at(0)["argv"], (Json{"apps", "destroy", "my-app", "--yes"}));
  // A name flyctl could read as an option never reaches it.
  EXPECT_EQ(client->call_error("remove_byof_deploy", {{"projectId", kProject}, {"appName", "--help"}})["type"],
            "ServerError");
  // Four calls from the loop, whose records were never cleared, and none for the refused name.
  EXPECT_EQ(flyctl.calls("apps destroy").size(), 4u);
}

}  // namespace
}  // namespace talven
