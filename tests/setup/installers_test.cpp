// The vendor installer scripts: fetched into a private file, checked, run with sh, deleted.
#include "commands/setup/installers.hpp"

#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/setup/installer_script.hpp"
#include "support/fake_toolchain.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "utils/hash/sha256.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kTarget = "talven_lib::commands::setup";

// The path of the script the installer ran as, from its line in the call log.
fs::path script_path_of(const std::vector<std::string>& calls, std::string_view installer) {
  for (const auto& c : calls) {
    if (c.starts_with(std::string(installer) + " ")) return c.substr(installer.size() + 1);
  }
  return {};
}

TEST(InstallClaudeCode, RunsTheFetchedScriptWithHomeSetAndDeletesIt) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
  testing::LogCapture logs;
  auto r = install_claude_code(app.ctx());
  ASSERT_TRUE(r) << describe(r.error());
  auto script = script_path_of(toolchain.calls(), "claude-installer");
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(script.parent_path(), fs::temp_directory_path());
  EXPECT_THAT(script.filename().string(), StartsWith("talven-installer-"));
  EXPECT_FALSE(fs::exists(script)) << "the script is deleted after the run";
  EXPECT_TRUE(fs::exists(app.home_dir() / ".local/bin/claude"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Installing/updating Claude Code"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Claude Code install output: Claude Code successfully installed!"));

  // It always runs: a second call updates in place.
  ASSERT_TRUE(install_claude_code(app.ctx()));
  EXPECT_EQ(toolchain.server().request_count(std::string(testing::FakeToolchain::kClaudeInstallerTarget)), 2u);
}

TEST(InstallClaudeCode, AFailingInstallerIsASetupErrorWithItsStandardError) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
  toolchain.fail_claude_installer();
  testing::LogCapture logs;
  auto r = install_claude_code(app.ctx());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::SetupError("Claude Code install failed: Installation failed: could not reach the "
                                                "download server"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR",
                            "Claude Code install stderr: Installation failed: could not reach the download server"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "Claude Code install stdout: Installing Claude Code..."));
  EXPECT_FALSE(fs::exists(script_path_of(toolchain.calls(), "claude-installer")));
}

// Whatever goes wrong before the script runs, nothing runs.
TEST(InstallClaudeCode, RefusesScriptsThatAreNotTheVendorsOwn) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeToolchain&, Settings&)> arrange;
    std::string expected_start;  // after "Claude Code install failed: "
  } cases[] = {
      {"digest mismatch",
       [](testing::FakeToolchain&, Settings& s) { s.claude_installer_sha256 = hash::sha256_hex("another script"); },
       "Checksum mismatch for http://127.0.0.1:"},
      {"error page",
       [](testing::FakeToolchain& t, Settings&) {
         t.server().remove(std::string(testing::FakeToolchain::kClaudeInstallerTarget));
       },
       "Failed to download http://127.0.0.1:"},
      {"plain http from another host",
       [](testing::FakeToolchain&, Settings& s) { s.claude_installer_url = "http://installer.example.com/install.sh"; },
       "refusing to fetch an installer from http://installer.example.com/install.sh"},
      {"redirect to plain http elsewhere",
       [](testing::FakeToolchain& t, Settings& s) {
         t.server().serve("/moved", {.status = 302, .headers = {{"Location", "http://installer.example.com/x.sh"}}});
         s.claude_installer_url = t.server().url("/moved");
       },
       "refusing to fetch an installer from http://installer.example.com/x.sh"},
      {"unreachable", [](testing::FakeToolchain&, Settings& s) { s.claude_installer_url = "http://127.0.0.1:1/i.sh"; },
       "Failed to download http://127.0.0.1:1/i.sh: "},
  };
  for (const auto& c : cases) {
    testing::FakeToolchain toolchain;
    testing::TestApp app([&](Settings& s) {
      toolchain.configure(s);
      c.arrange(toolchain, s);
    });
    auto r = install_claude_code(app.ctx());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ProjectError::Kind::SetupError) << c.name;
    EXPECT_THAT(r.error().message, StartsWith("Claude Code install failed: " + c.expected_start)) << c.name;
    EXPECT_THAT(toolchain.calls(), IsEmpty()) << c.name;
    EXPECT_FALSE(fs::exists(app.home_dir() / ".local/bin/claude")) << c.name;
  }
}

TEST(InstallClaudeCode, FollowsRedirectsAndAcceptsAMatchingDigest) {
  testing::FakeToolchain toolchain;
  toolchain.server().serve("/latest", {.status = 302, .headers = {{"Location", "/claude/install.sh"}}});
  // The digest of what the server serves, given in upper case.
  auto fetched = fetch_installer_script(toolchain.server().url("/claude/install.sh"), "");
  ASSERT_TRUE(fetched) << fetched.error();
  auto digest = hash::sha256_hex_file(fetched->path());
  ASSERT_TRUE(digest);
  std::transform(digest->begin(), digest->end(), digest->begin(), [](unsigned char c) { return std::toupper(c); });
  testing::TestApp app([&](Settings& s) {
    toolchain.configure(s);
    s.claude_installer_url = toolchain.server().url("/latest");
    s.claude_installer_sha256 = *digest;
  });
  auto r = install_claude_code(app.ctx());
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(toolchain.server().request_count("/latest"), 1u);
  EXPECT_TRUE(fs::exists(app.home_dir() / ".local/bin/claude"));
}

TEST(InstallFlyctl, DoesNothingWhenFlyctlIsThere) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
  auto binary = app.home_dir() / ".fly/bin/flyctl";
  testing::write_text(binary, "#!/bin/sh\n");
  testing::LogCapture logs;
  ASSERT_TRUE(install_flyctl(app.ctx()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "flyctl already installed at " + binary.string()));
  EXPECT_TRUE(toolchain.server().requests().empty());
  EXPECT_THAT(toolchain.calls(), IsEmpty());
}

TEST(InstallFlyctl, RunsTheInstallerWhenFlyctlIsMissing) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
  testing::LogCapture logs;
  auto r = install_flyctl(app.ctx());
  ASSERT_TRUE(r) << describe(r.error());
  auto binary = app.home_dir() / ".fly/bin/flyctl";
  EXPECT_TRUE(fs::exists(binary));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Installing flyctl via install script"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "flyctl install output: flyctl was installed successfully to " + binary.string()));
  EXPECT_FALSE(fs::exists(script_path_of(toolchain.calls(), "flyctl-installer")));
}

TEST(InstallFlyctl, AFailedFetchIsTheScriptsFailure) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) {
    toolchain.configure(s);
    toolchain.server().serve(std::string(testing::FakeToolchain::kFlyctlInstallerTarget),
                             {.status = 500, .body = "oops"});
  });
  auto r = install_flyctl(app.ctx());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::SetupError("flyctl install script failed: Failed to download " +
                                                toolchain.server().url("/fly/install.sh") +
                                                ": HTTP 500 Internal Server Error"));
}

TEST(InstallerUrls, HttpsAnywhereHttpOnlyFromThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://claude.ai/install.sh", true},
      {"HTTPS://fly.io/install.sh", true},
      {"http://127.0.0.1:8080/install.sh", true},
      {"http://127.1.2.3/install.sh", true},
      {"http://localhost:99/i.sh", true},
      {"http://[::1]:99/i.sh", true},
      {"http://fly.io/install.sh", false},
      {"http://127.0.0.1.example.com/i.sh", false},
      {"http://localhost.example.com/i.sh", false},
      {"http://user@evil.com@127.0.0.1/i.sh", true},  // the host is what follows the last "@"
      {"http://127.0.0.1@evil.com/i.sh", false},
      {"ftp://127.0.0.1/i.sh", false},
      {"file:///tmp/i.sh", false},
      {"claude.ai/install.sh", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_installer_url(c.url).has_value(), c.allowed) << c.url;
}

}  // namespace
}  // namespace talven::setup
