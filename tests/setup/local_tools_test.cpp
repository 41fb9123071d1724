// Finding and choosing the tools already installed on the computer, with small fake programs on a PATH
// of the test's own.
#include "commands/setup/local_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/setup/setup.hpp"
#include "commands/setup/status.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/setup/tool_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void fake_program(const fs::path& path, const std::string& body) {
  testing::write_text(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

const LocalTool& tool_in(const LocalToolsReport& report, std::string_view name) {
  for (const auto& t : report.tools) {
    if (t.tool == name) return t;
  }
  throw std::runtime_error("not reported: " + std::string(name));
}

// Sets the process's PATH for one test and puts the old one back.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_ = "/usr/bin:/bin";
};

TEST(LocalTools, GoVersionsAreReadAndComparedWithTheTemplatesMinimum) {
  EXPECT_EQ(go_directive_version("module app\n\ngo 1.19\n").value_or("?"), "1.19");
  EXPECT_EQ(go_directive_version("module app\ngo 1.21.0 // toolchain\nrequire x v1\n").value_or("?"), "1.21.0");
  EXPECT_FALSE(go_directive_version("module app\n// go 1.19\n"));
  EXPECT_EQ(go_release_version("go version go1.19.8 linux/amd64").value_or("?"), "1.19.8");
  EXPECT_EQ(go_release_version("go version go1.21rc2 linux/amd64").value_or("?"), "1.21");
  EXPECT_FALSE(go_release_version("go version devel +abc linux/amd64"));
  EXPECT_FALSE(go_release_version("Python 3.11"));
  struct Case {
    const char* version;
    const char* minimum;
    bool enough;
  } cases[] = {{"1.18.10", "1.19", false}, {"1.19", "1.19", true}, {"1.19.0", "1.19", true},
               {"1.9", "1.19", false},     {"1.22.3", "1.19", true}, {"2.0", "1.19", true},
               {"1.21", "1.21.1", false}};
  for (const auto& c : cases) EXPECT_EQ(version_at_least(c.version, c.minimum), c.enough) << c.version << " vs " << c.minimum;
}

TEST(LocalTools, FakeGoVersionsBelowAtAndAboveTheMinimumAndOneThatHangs) {
  testing::TempDir tmp;
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> problem;
    std::optional<std::string> version;
  } cases[] = {
      {"below", "echo 'go version go1.18.10 linux/amd64'\n", "too_old", "go version go1.18.10 linux/amd64"},
      {"at", "echo 'go version go1.19 linux/amd64'\n", std::nullopt, "go version go1.19 linux/amd64"},
      {"above", "echo 'go version go1.22.3 linux/amd64'\n", std::nullopt, "go version go1.22.3 linux/amd64"},
      {"failing", "echo 'go: cannot find GOROOT directory' >&2\nexit 2\n", "not_working", std::nullopt},
      // Never answers: the search ends it rather than waiting with it.
      {"hanging", "exec sleep 600\n", "not_working", std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path bin = tmp / c.name;
    fake_program(bin / "go", c.body);
    auto report = find_local_tools({.path_value = bin.string(), .go_minimum = "1.19", .limit = 500ms});
    const LocalTool& go = tool_in(report, "go");
    EXPECT_EQ(go.path.value_or("?"), (bin / "go").string()) << c.name;
    EXPECT_EQ(go.problem, c.problem) << c.name;
    EXPECT_EQ(go.version, c.version) << c.name;
  }
}

TEST(LocalTools, AgentsAreLookedForOnEveryPathEntryAndAMissingOneIsNamed) {
  testing::TempDir tmp;
  fake_program(tmp / "go-bin/go", "echo 'go version go1.19.8 linux/amd64'\n");
  fake_program(tmp / "agents/claude", "echo '2.0.1 (Claude Code)'\n");
  // Not executable, and in a relative entry: neither counts.
  testing::write_text(tmp / "agents/codex", "#!/bin/sh\necho 1.0\n");
  // A relative entry that names a real folder from any working folder ("..": the root's parent is the
  // root): what it names would depend on where talven was started.
  fake_program(tmp / "rel/gemini", "echo 0.9\n");
  std::string relative;
  for (int i = 0; i < 16; ++i) relative += "../";
  relative += (tmp / "rel").relative_path().string();
  ASSERT_TRUE(fs::exists(fs::path(relative) / "gemini"));
  const std::string path = relative + ":" + (tmp / "empty").string() + ":" + (tmp / "go-bin").string() + "::" +
                           (tmp / "agents").string();

  auto report = find_local_tools({.path_value = path, .go_minimum = "1.19", .limit = 10s});
  EXPECT_TRUE(report.usable);
  std::vector<std::string> order;
  for (const auto& t : report.tools) order.push_back(t.tool);
  EXPECT_EQ(order, (std::vector<std::string>{"go", "claude", "codex", "gemini", "node", "ko", "flyctl"}));
  EXPECT_EQ(tool_in(report, "claude").version.value_or("?"), "2.0.1 (Claude Code)");
  EXPECT_EQ(tool_in(report, "claude").path.value_or("?"), (tmp / "agents/claude").string());
  for (auto missing : {"codex", "gemini", "node", "ko", "flyctl"}) {
    EXPECT_EQ(tool_in(report, missing).problem.value_or("?"), "missing") << missing;
    EXPECT_FALSE(tool_in(report, missing).path) << missing;
  }

  // Go alone is not enough to work with: no agent.
  auto no_agent = find_local_tools({.path_value = (tmp / "go-bin").string(), .go_minimum = "1.19", .limit = 10s});
  EXPECT_FALSE(no_agent.usable);
  auto old_go = find_local_tools({.path_value = path, .go_minimum = "1.20", .limit = 10s});
  EXPECT_FALSE(old_go.usable);
}

TEST(LocalTools, OldStatusFilesLoadAndTheChoiceIsKeptBesideTheVerifications) {
  testing::TempDir tmp;
  testing::write_text(tmp / "setup-status.json", R"({"go": true, "node": true, "codex": false})");
  SetupStatus old = SetupStatus::read(tmp.path());
  EXPECT_TRUE(old.verified("go"));
  EXPECT_FALSE(old.verified("codex"));
  EXPECT_TRUE(old.local_tools().empty());

  ASSERT_TRUE(old.choose_local_tools(tmp.path(), {{"go", "/usr/bin/go"}, {"claude", "/opt/claude/bin/claude"}}));
  SetupStatus both = SetupStatus::read(tmp.path());
  EXPECT_TRUE(both.verified("go"));
  EXPECT_EQ(both.local_tools(), (std::map<std::string, fs::path>{{"claude", "/opt/claude/bin/claude"}, {"go", "/usr/bin/go"}}));

  // A choice of another shape is as malformed as any other non-boolean member.
  testing::write_text(tmp / "setup-status.json", R"({"go": true, "local_tools": {"go": 7}})");
  EXPECT_FALSE(SetupStatus::read(tmp.path()).verified("go"));
  EXPECT_TRUE(SetupStatus::read(tmp.path()).local_tools().empty());
}

TEST(LocalTools, ChosenToolsFinishSetupAndTakeThePrivateToolchainsPlaceOnEveryPath) {
  testing::TestApp app;
  testing::TempDir tmp;
  const fs::path go_bin = tmp / "go/bin";
  const fs::path agents = tmp / "agents";
  fake_program(go_bin / "go", "echo 'go version go1.22.3 linux/amd64'\n");
  fake_program(agents / "claude", "echo '2.0.1 (Claude Code)'\n");
  fake_program(agents / "node", "echo v20.0.0\n");
  ScopedPath path(go_bin.string() + ":" + agents.string() + ":/usr/bin:/bin");

  ASSERT_FALSE(check_setup(app.ctx()).value());
  auto found = find_local_tools(app.ctx());
  ASSERT_TRUE(found) << describe(found.error());
  EXPECT_TRUE(found->usable);
  EXPECT_FALSE(found->chosen);
  EXPECT_EQ(found->go_minimum, "1.19");  // the template's go.mod
  EXPECT_FALSE(check_setup(app.ctx()).value()) << "looking is not choosing";

  auto chosen = use_local_tools(app.ctx());
  ASSERT_TRUE(chosen) << describe(chosen.error());
  EXPECT_TRUE(chosen->chosen);
  EXPECT_TRUE(check_setup(app.ctx()).value());

  auto roots = tool_roots(app.ctx());
  ASSERT_TRUE(roots);
  EXPECT_EQ(go_command(*roots), go_bin / "go");
  EXPECT_EQ(claude_command(*roots), agents / "claude");
  // ko was not found: the private path stays, and a deploy names what is missing.
  EXPECT_EQ(ko_command(*roots), ko_binary(roots->tools));

  const std::string gopath_bin = (roots->tools / "gopath/bin").string();
  const std::string inherited = ":" + go_bin.string() + ":" + agents.string() + ":/usr/bin:/bin";
  auto dev = dev_server_env(*roots, 8123);
  EXPECT_EQ(dev["PATH"], go_bin.string() + ":" + gopath_bin + inherited);
  ASSERT_TRUE(dev.contains("GOROOT"));
  EXPECT_FALSE(dev["GOROOT"].has_value()) << "the computer's Go finds its own root";
  EXPECT_EQ(dev["GOPATH"], (roots->tools / "gopath").string());
  EXPECT_EQ(chat_env(*roots)["PATH"], agents.string() + ":" + go_bin.string() + ":" + gopath_bin + inherited);
  EXPECT_EQ(node_tool_path(*roots), agents.string() + inherited);

  // Forgetting the setup status brings the private toolchain back.
  ASSERT_TRUE(clear_setup(app.ctx()));
  auto after = tool_roots(app.ctx());
  EXPECT_FALSE(after->uses_local_tools());
  EXPECT_EQ(go_command(*after), go_binary(after->tools));
}

TEST(LocalTools, NothingUsableIsRefusedAndRecordsNothing) {
  testing::TestApp app;
  testing::TempDir tmp;
  fake_program(tmp / "bin/go", "echo 'go version go1.18 linux/amd64'\n");
  fake_program(tmp / "bin/codex", "echo 0.1\n");
  ScopedPath path((tmp / "bin").string());
  auto chosen = use_local_tools(app.ctx());
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), ProjectError::SetupError(
                                "talven needs Go 1.19 or later and Claude Code, Codex or Gemini CLI on this computer"));
  EXPECT_FALSE(check_setup(app.ctx()).value());
}

}  // namespace
}  // namespace talven::setup
