// A deploy running when the user quits: the real executable ends the job and logs it, and the tools the
// script started die with the application.
#include <gtest/gtest.h>

#include "support/fake_apps.hpp"
#include "support/fake_tools.hpp"
#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "types/json.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

TEST(DeployQuit, QuitAppEndsARunningDeployJobAndLogsIt) {
  ServiceProcess service({.initial_state = Json{{"sessions", Json::array({seeded_session("sess-q")})}, {"workspaces", Json::array()}}});
  TempDir data;
  TempDir home;
  const fs::path project = data / "projects" / "shop";
  fs::create_directories(project);
  write_projects_file(data.path(), Json::array({project_entry("p-quit", "shop", project, 3100)}), 3101);
  write_text(data / "auth.json", seeded_session("sess-q").dump(2));
  FakeTool ko(ko_location(data.path()));
  FakeTool flyctl(flyctl_location(home.path()));
  // ko keeps running until released (never, here): only the quit can end it.
  ko.set_scenario({{"build", {{"output", out_lines({"ko: started"})}, {"wait_for", (data / "never").string()}}}});

  ServeProcess app({.data_dir = data.path(),
                    .env = {{"TALVEN_HOME", home.path().string()},
                            {"TALVEN_SERVICE_API_BASE", service.url()},
                            {"TALVEN_FLY_REGISTRY", "registry.test"}}});
  IpcClient client(app.port(), app.token());
  Json started = client.call_ok("deploy_project", {{"projectId", "p-quit"}, {"slug", "shop"}});
  const std::string job = started["job_id"].get<std::string>();
  ASSERT_TRUE(eventually([&] { return !ko.calls("build").empty(); })) << app.output();
  const auto ko_pid = ko.calls("build").at(0)["pid"].get<pid_t>();
  const fs::path docker_config = ko.calls("build").at(0)["env"]["DOCKER_CONFIG"].get<std::string>();
  ASSERT_TRUE(process_alive(ko_pid));

  client.send_call("quit_app");
  EXPECT_EQ(app.wait_exit(30s), 0) << app.output();
  EXPECT_TRUE(eventually([&] { return !process_alive(ko_pid); }, 10s)) << "ko outlived the application";

  const std::string log = read_text(data / "logs" / "talven.log");
  auto quit = log.find("Quit confirmed");
  auto cleanup = log.find("[talven_lib::commands::deploy][INFO] Cleaning up deploy job " + job);
  ASSERT_NE(quit, std::string::npos) << log;
  ASSERT_NE(cleanup, std::string::npos) << log;
  EXPECT_LT(quit, cleanup);
  EXPECT_EQ(log.find("Failed to kill deploy job"), std::string::npos) << log;
  EXPECT_EQ(log.find("Shutdown step failed"), std::string::npos) << log;
  EXPECT_TRUE(flyctl.calls("deploy").empty());
  // The runner does not outlive the exit, so the clean-up itself removes the credentials.
  EXPECT_FALSE(fs::exists(docker_config));
}

}  // namespace
}  // namespace talven
