#include <gtest/gtest.h>

#include <map>

#include "lib/command_line.hpp"
#include "lib/settings.hpp"

namespace talven {
namespace {

Settings with(std::map<std::string, std::string> env) {
  return Settings::from_lookup([env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(Settings, EnvironmentOverridesDefaults) {
  Settings s = with({{"TALVEN_DATA_DIR", "/tmp/d"},
                     {"TALVEN_HOME", "/tmp/h"},
                     {"TALVEN_RESOURCE_DIR", "/tmp/r"},
                     {"TALVEN_SERVICE_API_BASE", "http://127.0.0.1:9/"},
                     {"TALVEN_IPC_TOKEN", "abc"},
                     {"TALVEN_GO_DOWNLOAD_BASE", "http://127.0.0.1:8"},
                     {"TALVEN_GIT_EMAIL", "t@example.com"}});
  EXPECT_EQ(*s.app_data_dir, "/tmp/d");
  EXPECT_EQ(s.log_dir, "/tmp/d/logs");  // follows a relocated AppDataDir
  EXPECT_EQ(s.home_dir, "/tmp/h");
  EXPECT_EQ(*s.resource_dir, "/tmp/r");
  EXPECT_EQ(s.service_api_base, "http://127.0.0.1:9");
  EXPECT_EQ(s.service_origin(), "http://127.0.0.1:9");
  EXPECT_EQ(*s.ipc_token, "abc");
  EXPECT_EQ(s.go_download_base, "http://127.0.0.1:8");
  EXPECT_EQ(s.git_email, "t@example.com");
  EXPECT_EQ(with({{"TALVEN_DATA_DIR", "/a"}, {"TALVEN_LOG_DIR", "/l"}}).log_dir, "/l");
}

TEST(Settings, LinuxAppDataDirFollowsXdgThenHome) {
  const char* old_home = std::getenv("HOME");
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(*with({}).app_data_dir, "/xdg/dev.talven.desktop");
  EXPECT_EQ(with({}).log_dir, "/xdg/dev.talven.desktop/logs");
  setenv("XDG_DATA_HOME", "relative", 1);  // ignored, as XDG says
  EXPECT_EQ(*with({}).app_data_dir, "/home/someone/.local/share/dev.talven.desktop");
  EXPECT_EQ(with({}).home_dir, "/home/someone");
  old_home ? setenv("HOME", old_home, 1) : unsetenv("HOME");
  old_xdg ? setenv("XDG_DATA_HOME", old_xdg, 1) : unsetenv("XDG_DATA_HOME");
}

TEST(CommandLine, ServePortReadyFileAndDeepLinks) {
  std::vector<std::string> args = {"--serve", "--port", "4000", "--ready-file=/tmp/r", "talven://auth?code=x"};
  auto cl = parse_command_line(args);
  ASSERT_TRUE(cl.has_value());
  EXPECT_TRUE(cl->serve);
  EXPECT_EQ(*cl->port, 4000);
  EXPECT_EQ(*cl->ready_file, "/tmp/r");
  EXPECT_EQ(cl->rest, std::vector<std::string>{"talven://auth?code=x"});
  EXPECT_FALSE(cl->print_commands);
  std::vector<std::string> print = {"--print-commands"};
  EXPECT_TRUE(parse_command_line(print)->print_commands);
  for (std::vector<std::string> bad : {std::vector<std::string>{"--port"}, {"--port", "70000"}, {"--port", "x"},
                                       {"--ready-file"}}) {
    EXPECT_FALSE(parse_command_line(bad).has_value());
  }
}

}  // namespace
}  // namespace talven
