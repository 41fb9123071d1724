#pragma once
// A stand-in for the toolchain vendors: a loopback HTTP server serving Go, Node.js and ko archives built
// here in this platform's formats, and the Claude Code and flyctl installer scripts. The tools inside are
// small shell scripts that honour the command lines setup relies on (`go version`, `node --version`,
// node running npm-cli.js with `install -g <pkg> --prefix <dir>`, the CLIs' `--version`, `flyctl
// version`, `ko version`, `claude --version`) and append one line per run to a call log, so a test can
// tell exactly which processes ran. The fake npm also checks the environment setup must give it.
//
//   testing::FakeToolchain toolchain;
//   testing::TestApp app([&](Settings& s) { toolchain.configure(s); });
//   ... run_setup ...
//   EXPECT_THAT(toolchain.calls(), Contains("go version"));
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/settings.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace talven::testing {

class FakeToolchain {
 public:
  FakeToolchain();

  // Points the download bases, digests and installer URLs of `settings` at this server. The flyctl
  // installer puts flyctl under settings.home_dir, which must be set already (TestApp sets it).
  void configure(Settings& settings);

  // Every tool run so far, one line each ("go version", "npm install -g @openai/codex", ...).
  [[nodiscard]] std::vector<std::string> calls() const;
  void clear_calls();

  // Makes the next `times` installs of the package's CLI ("codex" or "gemini") fail with this standard
  // error text and exit code 1.
  void fail_npm(std::string_view cli, int times, const std::string& stderr_text);
  // Makes the Claude Code installer fail (exit code 1, a message on standard error), or work again.
  void fail_claude_installer(bool fail = true);
  // Makes a tool's version check fail with exit code 3 ("go", "node", "ko", "flyctl", "claude", "codex",
  // "gemini"), or succeed again.
  void fail_check(std::string_view tool, bool fail = true);

  [[nodiscard]] TestHttpServer& server() { return server_; }
  [[nodiscard]] const std::filesystem::path& control_dir() const { return control_; }

  // The archives as served, and their digests.
  [[nodiscard]] const std::string& go_archive() const { return go_; }
  [[nodiscard]] const std::string& node_archive() const { return node_; }
  [[nodiscard]] const std::string& ko_archive() const { return ko_; }
  [[nodiscard]] std::string go_sha256() const;
  [[nodiscard]] std::string node_sha256() const;
  [[nodiscard]] std::string ko_sha256() const;

  // Request targets of the three archives and two installers.
  [[nodiscard]] static std::string go_target();
  [[nodiscard]] static std::string node_target();
  [[nodiscard]] static std::string ko_target();
  static constexpr std::string_view kClaudeInstallerTarget = "/claude/install.sh";
  static constexpr std::string_view kFlyctlInstallerTarget = "/fly/install.sh";

  // The script text of a fake tool that logs "<name> <args>" and prints `version_line`.
  [[nodiscard]] std::string tool_script(std::string_view name, std::string_view version_line) const;

 private:
  TempDir root_{"talven-fake-toolchain"};
  std::filesystem::path control_;
  TestHttpServer server_;
  std::string go_;
  std::string node_;
  std::string ko_;
};

}  // namespace talven::testing
