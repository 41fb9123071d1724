// The silent update pass: three updates, each failure a warning, never a failed command.
#include "commands/setup/updates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/setup/setup.hpp"
#include "support/fake_toolchain.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr const char* kTarget = "talven_lib::commands::setup";

TEST(UpdateTools, WithNothingReachableAllThreeWarnAndTheCommandSucceeds) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) {
    toolchain.configure(s);
    s.claude_installer_url = "http://127.0.0.1:1/install.sh";
  });
  testing::LogCapture logs;
  auto client = app.connect();
  EXPECT_EQ(client->call_ok("update_tools", Json::object(), std::chrono::seconds(60)), nullptr);
  auto tools = app.data_dir() / "tools";
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Checking for codex update..."));
  EXPECT_TRUE(logs.contains(kTarget, "WARN",
                            "Codex update failed (non-fatal): Process error: Failed to run npm install for @openai/codex: "
                            "No such file or directory (os error 2)"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Checking for gemini update..."));
  EXPECT_TRUE(logs.contains_text("[WARN] Gemini update failed (non-fatal): Process error: Failed to run npm install"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Checking for Claude Code update..."));
  EXPECT_TRUE(logs.contains_text(
      "[WARN] Claude Code update failed (non-fatal): Setup error: Claude Code install failed: Failed to download "
      "http://127.0.0.1:1/install.sh: "));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Tool update check complete"));
  EXPECT_TRUE(client->events("setup-progress").empty());
}

TEST(UpdateTools, AFailedCodexUpdateDoesNotStopTheOthers) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
  ASSERT_TRUE(run_setup(app.ctx()));
  auto status = testing::read_text(app.data_dir() / "tools/setup-status.json");
  toolchain.clear_calls();
  toolchain.fail_npm("codex", 1, "npm ERR! code E403\n");

  testing::LogCapture logs;
  ASSERT_TRUE(update_tools(app.ctx()));
  std::vector<std::string> calls;
  for (auto c : toolchain.calls()) calls.push_back(c.starts_with("claude-installer") ? "claude-installer" : c);
  EXPECT_THAT(calls, ElementsAre("npm install -g @openai/codex", "npm install -g @google/gemini-cli", "claude-installer"));
  EXPECT_TRUE(logs.contains(kTarget, "WARN",
                            "Codex update failed (non-fatal): Process error: npm install @openai/codex failed: npm ERR! code E403"));
  EXPECT_FALSE(logs.contains_text("Gemini update failed"));
  EXPECT_FALSE(logs.contains_text("Claude Code update failed"));
  EXPECT_EQ(testing::read_text(app.data_dir() / "tools/setup-status.json"), status) << "the status is left alone";
}

TEST(UpdateTools, AnEnotemptyUpdateIsRepairedAndRetriedOnce) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
  ASSERT_TRUE(run_setup(app.ctx()));
  toolchain.clear_calls();
  toolchain.fail_npm("gemini", 1, "npm ERR! code ENOTEMPTY\n");
  testing::LogCapture logs;
  ASSERT_TRUE(update_tools(app.ctx()));
  auto calls = toolchain.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "npm install -g @google/gemini-cli"), 2);
  EXPECT_FALSE(logs.contains_text("update failed"));
}

TEST(UpdateTools, FailsOnlyWithoutAppDataDir) {
  testing::TestApp app([](Settings& s) { s.app_data_dir = std::unexpected(std::string("no profile")); });
  EXPECT_EQ(update_tools(app.ctx()).error(), ProjectError::IoError("Failed to get app data dir: no profile"));
}

}  // namespace
}  // namespace talven::setup
