// Global npm installs through the bundled (fake) node and npm, and the check of the installed CLIs.
#include "commands/setup/npm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/setup/archive.hpp"
#include "support/fake_toolchain.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "utils/platform/toolchain_archives.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

constexpr const char* kTarget = "talven_lib::commands::setup";

// ToolsDir with the fake Node.js distribution unpacked in place, as setup leaves it.
class NpmTest : public ::testing::Test {
 protected:
  NpmTest() : app_([this](Settings& s) { toolchain_.configure(s); }) {
    roots_ = {.tools = app_.data_dir() / "tools", .home = app_.home_dir()};
    fs::create_directories(roots_.tools / "npm-global");
    auto archive = roots_.tools / std::string(platform::kNodeArchive.saved_as);
    testing::write_text(archive, toolchain_.node_archive());
    auto extracted = extract_archive(archive, roots_.tools,
                                     platform::kNodeArchive.zip ? ArchiveFormat::Zip : ArchiveFormat::TarGz);
    EXPECT_TRUE(extracted);
    fs::rename(roots_.tools / std::string(platform::kNodeArchiveFolder), roots_.tools / "node");
  }

  std::size_t npm_runs(const std::string& package) {
    auto calls = toolchain_.calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "npm install -g " + package));
  }

  fs::path modules() const { return roots_.tools / "npm-global/lib/node_modules"; }

  testing::FakeToolchain toolchain_;
  testing::TestApp app_;
  ToolRoots roots_;
};

TEST_F(NpmTest, InstallsWithTheBundledNodeAndChecksTheShim) {
  testing::LogCapture logs;
  auto r = npm_install_global(roots_, "@openai/codex");
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(npm_runs("@openai/codex"), 1u);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Installing @openai/codex globally with bundled npm"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "npm prefix: " + (roots_.tools / "npm-global").string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Successfully installed @openai/codex: added 1 package in 1s"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", R"(npm-global bin contents: ["bin", "lib"])"));

  auto checked = check_npm_cli(roots_, "codex", "Codex");
  ASSERT_TRUE(checked) << describe(checked.error());
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "[SETUP OK] Codex: codex-cli 0.1.0"));
}

TEST_F(NpmTest, EnotemptyIsRepairedAndRetriedExactlyOnce) {
  // What an interrupted npm leaves behind, and what must survive the clean-up.
  for (auto dir : {".codex-Xy12ab", "@openai/.codex-Qw9", "@openai/other", "kept"}) fs::create_directories(modules() / dir);
  testing::write_text(modules() / ".a-dotted-file", "a file, not a folder");
  toolchain_.fail_npm("codex", 1,
                      "npm ERR! code ENOTEMPTY\nnpm ERR! syscall rename\nnpm ERR! errno -39\n");
  testing::LogCapture logs;
  auto r = npm_install_global(roots_, "@openai/codex");
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(npm_runs("@openai/codex"), 2u);
  EXPECT_FALSE(fs::exists(modules() / ".codex-Xy12ab"));
  EXPECT_FALSE(fs::exists(modules() / "@openai/.codex-Qw9"));
  EXPECT_TRUE(fs::exists(modules() / "@openai/other"));
  EXPECT_TRUE(fs::exists(modules() / "kept"));
  EXPECT_TRUE(fs::exists(modules() / ".a-dotted-file"));
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "npm ENOTEMPTY detected for @openai/codex, cleaning stale dirs and retrying"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Removing stale npm temp dir: " + (modules() / ".codex-Xy12ab").string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "npm install @openai/codex succeeded on retry"));
  EXPECT_TRUE(logs.contains_text("[ERROR] npm install @openai/codex stderr: npm ERR! code ENOTEMPTY"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "npm install @openai/codex stdout: npm output before the failure"));
  EXPECT_TRUE(check_npm_cli(roots_, "codex", "Codex"));
}

TEST_F(NpmTest, AnEnotemptyThatPersistsFailsAfterOneRetry) {
  toolchain_.fail_npm("gemini", 5, "npm ERR! code ENOTEMPTY\n");
  testing::LogCapture logs;
  auto r = npm_install_global(roots_, "@google/gemini-cli");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::ProcessError("npm install @google/gemini-cli failed after retry: npm ERR! code ENOTEMPTY"));
  EXPECT_EQ(npm_runs("@google/gemini-cli"), 2u);
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "npm install @google/gemini-cli retry failed: npm ERR! code ENOTEMPTY"));
}

TEST_F(NpmTest, OtherFailuresAreNotRetried) {
  fs::create_directories(modules() / ".codex-Xy12ab");
  toolchain_.fail_npm("codex", 1, "npm ERR! code E404\nnpm ERR! 404 Not Found\n");
  auto r = npm_install_global(roots_, "@openai/codex");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::ProcessError("npm install @openai/codex failed: npm ERR! code E404\nnpm ERR! 404 Not Found"));
  EXPECT_EQ(npm_runs("@openai/codex"), 1u);
  EXPECT_TRUE(fs::exists(modules() / ".codex-Xy12ab")) << "no repair without ENOTEMPTY";
}

TEST_F(NpmTest, WithoutNodeTheInstallCannotStart) {
  fs::remove_all(roots_.tools / "node");
  auto r = npm_install_global(roots_, "@openai/codex");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProjectError::Kind::ProcessError);
  EXPECT_EQ(r.error().message, "Failed to run npm install for @openai/codex: No such file or directory (os error 2)");
}

TEST_F(NpmTest, AMissingCliIsReportedByItsDisplayName) {
  testing::LogCapture logs;
  auto r = check_npm_cli(roots_, "codex", "Codex");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::SetupError("Codex was not installed. Binary not found."));
  EXPECT_TRUE(logs.contains_text("[ERROR] Codex not found at "));
  EXPECT_TRUE(logs.contains_text((roots_.tools / "npm-global/bin/codex").string()));
}

}  // namespace
}  // namespace talven::setup
