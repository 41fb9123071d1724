#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/setup/tool_env.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/context.hpp"
#include "shell/events.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace setup;

const ToolRoots kRoots{"/data/dev.talven.desktop/tools", "/home/ana"};

// Runs `body` with the application's PATH set to `value` (unset for nullopt), then restores it.
template <class F>
void with_path(const std::optional<std::string>& value, F body) {
  const char* old = std::getenv("PATH");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  if (value) {
    ::setenv("PATH", value->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  body();
  if (saved) {
    ::setenv("PATH", saved->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

std::vector<std::string> keys(const EnvOverrides& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k);
  return out;
}

TEST(ToolPaths, PosixLayoutUnderToolsDirAndHomeDir) {
  const fs::path t = kRoots.tools;
  EXPECT_EQ(go_binary(t), t / "go/bin/go");
  EXPECT_EQ(go_root(t), t / "go");
  EXPECT_EQ(go_path(t), t / "gopath");
  EXPECT_EQ(node_binary(t), t / "node/bin/node");
  EXPECT_EQ(npm_cli_script(t), t / "node/lib/node_modules/npm/bin/npm-cli.js");
  EXPECT_EQ(npm_global_dir(t), t / "npm-global");
  EXPECT_EQ(npm_cli_shim(t, "codex"), t / "npm-global/bin/codex");
  EXPECT_EQ(ko_binary(t), t / "ko/ko");
  EXPECT_EQ(setup_status_file(t), t / "setup-status.json");
  EXPECT_EQ(flyctl_binary(kRoots.home), fs::path("/home/ana/.fly/bin/flyctl"));
  EXPECT_EQ(claude_binary(kRoots.home), fs::path("/home/ana/.local/bin/claude"));
  // An unknown HomeDir leaves relative paths, not an error.
  EXPECT_EQ(claude_binary(fs::path()), fs::path(".local/bin/claude"));
  EXPECT_EQ(flyctl_binary(fs::path()), fs::path(".fly/bin/flyctl"));
  EXPECT_EQ(std::vector<std::string_view>(kToolKeys.begin(), kToolKeys.end()),
            (std::vector<std::string_view>{"go", "node", "codex", "gemini", "flyctl", "ko", "claude"}));
}

TEST(ToolPaths, ToolsDirFollowsAppDataDirOrNamesWhyNot) {
  EventHub events;
  AppContext ok(Settings::for_data_dir("/data/app"), events);
  EXPECT_EQ(tools_dir(ok).value_or("?"), fs::path("/data/app/tools"));
  Settings broken = Settings::for_data_dir("/x");
  broken.app_data_dir = std::unexpected(std::string("could not determine the home directory"));
  broken.home_dir = "/home/ana";
  AppContext bad(std::move(broken), events);
  EXPECT_EQ(tools_dir(bad).error(), "Failed to get app data dir: could not determine the home directory");
  EXPECT_EQ(tool_roots(bad).error(), "Failed to get app data dir: could not determine the home directory");
  EXPECT_EQ(home_dir(bad), fs::path("/home/ana"));
}

TEST(ComposeToolPath, EndsWithTheApplicationsPathOrTheDefault) {
  auto dirs = go_tool_path_dirs(kRoots);
  const std::string head = "/data/dev.talven.desktop/tools/go/bin:/data/dev.talven.desktop/tools/gopath/bin:";
  EXPECT_EQ(compose_tool_path(dirs, std::nullopt), head + "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(compose_tool_path(dirs, std::string("/opt/x\xFF:/bin")), head + "/usr/local/bin:/usr/bin:/bin");
  // Nothing is de-duplicated or checked for existence.
  EXPECT_EQ(compose_tool_path(dirs, std::string("/data/dev.talven.desktop/tools/go/bin:/usr/bin")),
            head + "/data/dev.talven.desktop/tools/go/bin:/usr/bin");
  EXPECT_EQ(compose_tool_path({}, std::string("")), "");

  // The real environment, read at the moment of the call.
  with_path(std::nullopt, [&] { EXPECT_EQ(go_tool_path(kRoots), head + "/usr/local/bin:/usr/bin:/bin"); });
  with_path(std::string("/usr/bin"), [&] { EXPECT_EQ(go_tool_path(kRoots), head + "/usr/bin"); });
}

TEST(ComposeToolPath, ProfilesListTheirFoldersInOrder) {
  with_path(std::string("/bin"), [&] {
    const std::string t = "/data/dev.talven.desktop/tools";
    EXPECT_EQ(full_tool_path(kRoots),
              "/home/ana/.local/bin:" + t + "/node/bin:" + t + "/npm-global/bin:" + t + "/go/bin:" + t + "/gopath/bin:/bin");
    EXPECT_EQ(deploy_tool_path(kRoots), t + "/go/bin:" + t + "/ko:" + t + "/gopath/bin:/home/ana/.fly/bin:/bin");
    EXPECT_EQ(node_tool_path(kRoots), t + "/node/bin:/bin");
    EXPECT_EQ(full_tool_path({t, ""}).substr(0, 11), ".local/bin:");
  });
}

TEST(ToolEnv, EachKindOfChildGetsItsVariables) {
  with_path(std::string("/bin"), [&] {
    const std::string t = "/data/dev.talven.desktop/tools";
    auto term = terminal_env(kRoots);
    EXPECT_EQ(keys(term), (std::vector<std::string>{"COLORTERM", "GOPATH", "GOROOT", "HOME", "PATH", "TERM",
                                                    "USERPROFILE", "__TALVEN_PATH"}));
    EXPECT_EQ(term["PATH"], full_tool_path(kRoots));
    EXPECT_EQ(term["__TALVEN_PATH"], term["PATH"]);
    EXPECT_EQ(term["GOROOT"], t + "/go");
    EXPECT_EQ(term["GOPATH"], t + "/gopath");
    EXPECT_EQ(term["TERM"], "xterm-256color");
    EXPECT_EQ(term["COLORTERM"], "truecolor");
    EXPECT_EQ(term["HOME"], "/home/ana");
    EXPECT_EQ(term["USERPROFILE"], "/home/ana");

    EXPECT_EQ(keys(chat_env(kRoots)), (std::vector<std::string>{"PATH", "TERM"}));
    auto dev = dev_server_env(kRoots, 3100);
    EXPECT_EQ(keys(dev), (std::vector<std::string>{"GOPATH", "GOROOT", "PATH", "PORT"}));
    EXPECT_EQ(dev["PORT"], "3100");
    EXPECT_EQ(dev["PATH"], go_tool_path(kRoots));
    EXPECT_EQ(keys(go_tidy_env(kRoots)), (std::vector<std::string>{"GOPATH", "GOROOT", "PATH"}));
    auto deploy = deploy_env(kRoots);
    EXPECT_EQ(keys(deploy), (std::vector<std::string>{"GOPATH", "GOROOT", "HOME", "PATH", "USERPROFILE"}));
    EXPECT_EQ(deploy["PATH"], deploy_tool_path(kRoots));
    auto npm = npm_install_env(kRoots);
    EXPECT_EQ(keys(npm), (std::vector<std::string>{"HOME", "PATH", "USERPROFILE"}));
    EXPECT_EQ(npm["PATH"], node_tool_path(kRoots));
    EXPECT_EQ(keys(npm_shim_env(kRoots)), (std::vector<std::string>{"PATH"}));
    EXPECT_EQ(keys(claude_installer_env(kRoots)), (std::vector<std::string>{"HOME", "USERPROFILE"}));
    EXPECT_TRUE(unchanged_env().empty());

    // Unknown HomeDir: HOME and USERPROFILE keep their inherited values (they are not set).
    ToolRoots no_home{t, ""};
    for (const auto& env : {terminal_env(no_home), deploy_env(no_home), npm_install_env(no_home), claude_installer_env(no_home)}) {
      EXPECT_FALSE(env.contains("HOME"));
      EXPECT_FALSE(env.contains("USERPROFILE"));
    }
  });
}

}  // namespace
}  // namespace talven
