// Sign-in end to end: the real `talven --serve`, the real `talven-service`, and a fake browser (the
// TALVEN_OPENER program) that loads the sign-in page, presses "Continue" and hands the talven:// link
// to a second `talven` launch, as the desktop would.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "commands/auth/commands.hpp"
#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/service_process.hpp"
#include "support/test_app.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::IpcClient;
using testing::read_text;
using testing::ServeProcess;
using testing::ServiceProcess;
using testing::TempDir;
using testing::TestApp;
using testing::write_text;

// The shebang line and the owner's execute bit let the system start the file directly as a
// program, so `body` has to be plain sh. `fs::permissions` replaces the old mode, which leaves
// group and others without access.
fs::path write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(SignInFlow, SignInOpensTheServicePageInTheBrowser) {
  ServiceProcess service;
  TempDir scratch("talven-opener");
  // In the script below, printf repeats its format for each argument, so each one is followed by a
  // bar. One URL gives `url|`, while two arguments would give `a|b|`; the comparison at the end
  // therefore also proves how many arguments there were.
  fs::path opened = scratch / "opened.txt";
  // The record is renamed into place, so it is complete once it exists.
  fs::path opener = write_script(scratch / "opener", "printf '%s|' \"$@\" > '" + opened.string() + ".partial'\nmv '" +
                                                         opened.string() + ".partial' '" + opened.string() + "'\n");
  TestApp app{[&](Settings& s) {
    s.service_api_base = service.url();
    s.opener = opener.string();
  }};
  auto client = app.connect();
  Json reply = client->call("auth_sign_in");
  ASSERT_EQ(reply["ok"], nullptr) << reply;
  // One argument: the page's URL, without a query string.
  EXPECT_EQ(testing::wait_for_file(opened), service.url() + "/auth/desktop-login|");

  // The scratch folder exists but nothing is written under this name, so starting the opener has
  // to fail. The caller must then get an error, not the null `ok` of the first app.
  TestApp broken{[&](Settings& s) {
    s.service_api_base = service.url();
    s.opener = (scratch / "no-such-opener").string();
  }};
  Json error = broken.connect()->call_error("auth_sign_in");
  EXPECT_EQ(error["type"], "IoError");
  EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to open browser: ")) << error;
}

TEST(SignInFlow, TheBrowserHandsTheCodeBackThroughADeepLink) {
  ServiceProcess service;
  TempDir scratch("talven-browser");
  // Declared before `app`, so the folder is destroyed after the process object that uses it.
  TempDir data("talven-flow");
  // The fake browser: answers at once (as xdg-open does) and does the browsing in the background.
  fs::path browser = write_script(
      scratch / "browser",
      "exec >> '" + (scratch / "browser.log").string() + "' 2>&1\n"
      "(\n"
      "  page=$(curl -fsS \"$1\") || exit 1\n"
      "  echo \"$page\" | grep -q '>Continue</button>' || { echo 'no Continue button'; exit 1; }\n"
      "  link=$(curl -sS -o /dev/null -D - -X POST --data 'name=Ada&email=ada%40example.com' \"$1\" |\n"
      "         sed -n 's/^[Ll]ocation: *//p' | tr -d '\\r')\n"
      "  echo \"deep link: $link\"\n"
      "  '" TALVEN_BINARY_PATH "' \"$link\"\n"
      "  echo \"second launch exited with $?\"\n"
      ") &\n");
  // The app is a separate process here, so the service address and the opener go in through its
  // environment instead of a settings callback.
  ServeProcess app({.data_dir = data.path(),
                    .env = {{"TALVEN_SERVICE_API_BASE", service.url()}, {"TALVEN_OPENER", browser.string()}}});
  IpcClient client(app.port(), app.token());

  Json reply = client.call("auth_sign_in");
  ASSERT_EQ(reply["ok"], nullptr) << reply;

  // The wait spans two curl requests and the start of a second `talven` process. When it runs out,
  // the script's echoes in the browser log show how far the browsing got.
  auto link = client.wait_event("deep-link-received", 60s);
  ASSERT_TRUE(link.has_value()) << "no deep link arrived; browser log:\n"
                                << (fs::exists(scratch / "browser.log") ? read_text(scratch / "browser.log") : "")
                                << "\napp output:\n" << app.output();
  const std::string url = link->get<std::string>();
  const std::string prefix = "talven://auth?code=";
  ASSERT_TRUE(url.starts_with(prefix)) << url;

  // What the UI does with the link.
  Json state = client.call_ok("auth_exchange_code", {{"code", url.substr(prefix.size())}});
  // The form sent the address as `ada%40example.com`, so this also shows that the service decoded
  // it.
  EXPECT_EQ(state["user"]["email"], "ada@example.com");
  EXPECT_EQ(client.call_ok("auth_get_session"), state);
}

// Takes the real token from the exchange and drives the app through successful calls, a refused
// one and a sign-out. Then it searches the three places where log text ends up: the log file, the
// process output and the log events sent to the client.
TEST(SignInFlow, TheSessionTokenNeverReachesTheLog) {
  ServiceProcess service{{.initial_state = Json{{"workspaces", {{{"id", "ws-1"}, {"name", "shop"}, {"slug", "shop"},
                                                                 {"machineState", "stopped"}, {"region", "iad"},
                                                                 {"template", "claude"}, {"createdAt", "2026-01-01T00:00:00Z"},
                                                                 {"updatedAt", "2026-01-01T00:00:00Z"}}}}}}};
  TempDir data("talven-flow");
  ServeProcess app({.data_dir = data.path(), .env = {{"TALVEN_SERVICE_API_BASE", service.url()}}});
  IpcClient client(app.port(), app.token());

  // The code comes straight from the service, so this test needs no browser script and no deep
  // link.
  Json state = client.call_ok("auth_exchange_code", {{"code", service.sign_in_code()}});
  const std::string token = state["token"].get<std::string>();
  // A very short token could turn up in a log by chance, and the searches at the end would then
  // say nothing about a leak.
  ASSERT_GE(token.size(), 16u);
  struct stat st {};
  ASSERT_EQ(::stat((data.path() / "auth.json").c_str(), &st), 0);
  // The mask drops the file type bits; 0600 means that the owner alone may read and write the
  // stored session.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(client.call_ok("auth_get_session"), state);
  EXPECT_EQ(client.call_ok("list_workspaces").size(), 1u);
  EXPECT_EQ(client.call_ok("start_workspace", {{"id", "ws-1"}}), nullptr);
  // From here the service answers 401 for workspaces although the app still holds a session. The
  // client must see that as NotAuthenticated, not as a general service error.
  service.set_rules(Json::array({{{"path", "/api/workspaces"}, {"status", 401}, {"body", ""}}}));
  EXPECT_EQ(client.call_error("list_workspaces"), Json({{"type", "NotAuthenticated"}}));
  EXPECT_EQ(client.call_ok("auth_sign_out"), nullptr);
  EXPECT_EQ(client.call_error("list_workspaces"), Json({{"type", "NotAuthenticated"}}));

  // The log is read after the process has exited, so nothing can still be written to it. Exit code
  // 0 shows that SIGTERM led to an orderly shutdown.
  app.signal(SIGTERM);
  ASSERT_EQ(app.wait_exit(30s), 0);
  const std::string log_file = read_text(data.path() / "logs" / "talven.log");
  // These two hits prove that the log did record the sign-in and the sign-out; without them, an
  // empty log would pass the token searches too.
  EXPECT_NE(log_file.find("Auth: signed in as ada@example.com"), std::string::npos) << log_file;
  EXPECT_NE(log_file.find("Auth: signed out"), std::string::npos) << log_file;
  EXPECT_EQ(log_file.find(token), std::string::npos);
  EXPECT_EQ(app.output().find(token), std::string::npos);
  for (const auto& event : client.events("log://log")) EXPECT_EQ(event.dump().find(token), std::string::npos) << event;
}

}  // namespace
}  // namespace talven
