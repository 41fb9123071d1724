// No orphans of the long jobs: a deploy cancelled while ko runs, and the application quit while setup is
// half-way through a download. Five seconds later no process of the application's tree may be left
// (support/tree_marker.hpp recognises them), and the quit leaves no half-installed tool behind.
#include <gtest/gtest.h>

#include "support/fake_apps.hpp"
#include "support/fake_tools.hpp"
#include "support/fake_toolchain.hpp"
#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_marker.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

// Whether every marked process but the running application has ended within 5 s; kills the rest.
::testing::AssertionResult none_left_after_five_seconds(const TreeMarker& marker, const char* what,
                                                        std::vector<pid_t> running = {}) {
  const bool none = eventually([&] { return marker.processes(running).empty(); }, 5s);
  const auto left = marker.processes(running);
  TreeMarker::kill_all(left);
  std::printf("%s: processes left: %zu\n", what, left.size());
  if (none) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "still alive 5 s later:\n" << TreeMarker::describe(left);
}

TEST(NoOrphans, ACancelledDeployLeavesNothingRunning) {
  ServiceProcess service({.initial_state = Json{{"sessions", Json::array({seeded_session("sess-c")})}, {"workspaces", Json::array()}}});
  TempDir data;
  TempDir home;
  const fs::path project = data / "projects" / "shop";
  fs::create_directories(project);
  write_projects_file(data.path(), Json::array({project_entry("p-cancel", "shop", project, 3100)}), 3101);
  write_text(data / "auth.json", seeded_session("sess-c").dump(2));
  FakeTool ko(ko_location(data.path()));
  FakeTool flyctl(flyctl_location(home.path()));
  // ko keeps running until released (never, here): only the cancel can end it.
  ko.set_scenario({{"build", {{"output", out_lines({"ko: started"})}, {"wait_for", (data / "never").string()}}}});
  const TreeMarker marker;

  ServeProcess app({.data_dir = data.path(),
                    .env = {{"TALVEN_HOME", home.path().string()},
                            {"TALVEN_SERVICE_API_BASE", service.url()},
                            {"TALVEN_FLY_REGISTRY", "registry.test"},
                            {TreeMarker::name(), marker.value()}}});
  IpcClient client(app.port(), app.token());
  Json started = client.call_ok("deploy_project", {{"projectId", "p-cancel"}, {"slug", "shop"}});
  ASSERT_TRUE(eventually([&] { return !ko.calls("build").empty(); })) << app.output();
  ASSERT_FALSE(marker.processes({app.pid()}).empty());

  client.call_ok("cancel_deploy", {{"jobId", started["job_id"]}});
  EXPECT_TRUE(none_left_after_five_seconds(marker, "deploy cancelled", {app.pid()}));
}

TEST(NoOrphans, QuittingDuringASetupDownloadLeavesNothingRunningNorHalfInstalled) {
  FakeToolchain toolchain;
  // The Go archive trickles in: the quit comes while it is still arriving.
  toolchain.server().serve(FakeToolchain::go_target(),
                           {.body = toolchain.go_archive(), .chunk_size = 512, .chunk_delay = 200ms});
  TempDir data;
  Settings vendors;
  vendors.home_dir = data / "home";
  toolchain.configure(vendors);
  const TreeMarker marker;
  ServeProcess app({.data_dir = data.path(),
                    .env = {{"TALVEN_GO_DOWNLOAD_BASE", vendors.go_download_base},
                            {"TALVEN_NODE_DOWNLOAD_BASE", vendors.node_download_base},
                            {"TALVEN_KO_DOWNLOAD_BASE", vendors.ko_download_base},
                            {"TALVEN_GO_SHA256", vendors.go_sha256},
                            {"TALVEN_NODE_SHA256", vendors.node_sha256},
                            {"TALVEN_KO_SHA256", vendors.ko_sha256},
                            {"TALVEN_CLAUDE_INSTALLER_URL", vendors.claude_installer_url},
                            {"TALVEN_FLYCTL_INSTALLER_URL", vendors.flyctl_installer_url},
                            {TreeMarker::name(), marker.value()}}});
  IpcClient client(app.port(), app.token());
  (void)client.send_call("run_setup");
  ASSERT_TRUE(eventually([&] { return toolchain.server().request_count(FakeToolchain::go_target()) > 0; }))
      << app.output();

  (void)client.send_call("quit_app");
  EXPECT_EQ(app.wait_exit(30s), 0) << app.output();
  EXPECT_TRUE(none_left_after_five_seconds(marker, "setup quit mid-download"));
  EXPECT_FALSE(fs::exists(data / "tools" / "go" / "bin")) << "a half-installed Go was left in place";
}

}  // namespace
}  // namespace talven
