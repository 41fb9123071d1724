#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/platform/win_command_line.hpp"
#include "utils/platform/win_tool_output.hpp"

namespace talven {
namespace {

using platform::parse_pid_text;

// Splits a command line the way the Microsoft C run-time does (the rules CommandLineToArgvW documents),
// to check that quoting round-trips.
std::vector<std::string> msvcrt_split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndRoundTrips) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  std::vector<Case> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\Go\\bin\\go.exe", "\"C:\\Program Files\\Go\\bin\\go.exe\""},
      {"C:\\no-spaces\\", "C:\\no-spaces\\"},  // backslashes are literal unless a quote follows
      {"ends with\\", "\"ends with\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"ExecutablePath like 'C:\\\\p\\\\%'", "\"ExecutablePath like 'C:\\\\p\\\\%'\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::quote_windows_argument(c.arg), c.quoted) << c.arg;
  }
  std::vector<std::string> args;
  for (const auto& c : cases) args.push_back(c.arg);
  auto line = platform::windows_command_line("C:\\Tools\\go\\bin\\go.exe", args);
  ASSERT_TRUE(line);
  auto split = msvcrt_split(*line);
  ASSERT_EQ(split.size(), args.size() + 1) << *line;
  EXPECT_EQ(split[0], "C:\\Tools\\go\\bin\\go.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(split[i + 1], args[i]) << *line;
}

TEST(WindowsCommandLine, BatchFilesRefuseArgumentsCmdWouldReinterpret) {
  std::vector<std::string> safe = {"--version", "a b"};
  EXPECT_EQ(platform::windows_command_line("C:\\t\\npm-global\\codex.cmd", safe).value_or("?"),
            "C:\\t\\npm-global\\codex.cmd --version \"a b\"");
  for (const std::string& bad : std::vector<std::string>{"%PATH%", "say \"x\"", "line\nbreak", std::string("nul\0x", 5)}) {
    std::vector<std::string> args = {bad};
    EXPECT_FALSE(platform::windows_command_line("C:\\t\\codex.CMD", args)) << bad;
    EXPECT_FALSE(platform::windows_command_line("run.bat", args)) << bad;
    EXPECT_TRUE(platform::windows_command_line("C:\\t\\tool.exe", args)) << bad;
  }
}

TEST(WindowsToolOutput, PidText) {
  EXPECT_EQ(parse_pid_text("1234"), 1234u);
  EXPECT_EQ(parse_pid_text("  +42\r"), 42u);
  EXPECT_EQ(parse_pid_text("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "++1", "-1", "12a", "4294967296", "0x10", " "}) {
    EXPECT_FALSE(parse_pid_text(bad)) << bad;
  }
}

TEST(WindowsToolOutput, NetstatListenersMatchTheExactPort) {
  const std::string netstat =
      "\r\n"
      "Active Connections\r\n"
      "\r\n"
      "  Proto  Local Address          Foreign Address        State           PID\r\n"
      "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1052\r\n"
      "  TCP    0.0.0.0:3100           0.0.0.0:0              LISTENING       4242\r\n"
      "  TCP    0.0.0.0:31000          0.0.0.0:0              LISTENING       5555\r\n"
      "  TCP    0.0.0.0:13100          0.0.0.0:0              LISTENING       6666\r\n"
      "  TCP    127.0.0.1:3100         127.0.0.1:51234        ESTABLISHED     4242\r\n"
      "  TCP    127.0.0.1:51234        127.0.0.1:3100         ESTABLISHED     7777\r\n"
      "  TCP    [::]:3100              [::]:0                 LISTENING       4242\r\n"
      "  TCP    [::1]:3100             [::]:0                 LISTENING       notapid\r\n"
      "  UDP    0.0.0.0:3100           *:*                                    8888\r\n";
  EXPECT_EQ(platform::parse_netstat_listening_pids(netstat, 3100), (std::vector<std::uint32_t>{4242, 4242}));
  EXPECT_EQ(platform::parse_netstat_listening_pids(netstat, 31000), (std::vector<std::uint32_t>{5555}));
  EXPECT_TRUE(platform::parse_netstat_listening_pids(netstat, 51234).empty());  // only ESTABLISHED
  EXPECT_TRUE(platform::parse_netstat_listening_pids("", 3100).empty());
}

TEST(WindowsToolOutput, WmicProcessIds) {
  const std::string wmic = "\r\r\n\r\r\nProcessId=4242\r\r\n\r\r\nProcessId=+17\r\r\nProcessId=\r\r\n"
                           "ProcessId=abc\r\r\n  ProcessId=99\r\r\nName=ProcessId=5\r\r\nProcessId=31000\r\r\n";
  EXPECT_EQ(platform::parse_wmic_process_ids(wmic), (std::vector<std::uint32_t>{4242, 17, 31000}));
  EXPECT_TRUE(platform::parse_wmic_process_ids("No Instance(s) Available.\r\r\n").empty());
}

TEST(WindowsToolOutput, WqlFilterCannotBeChangedByTheFolderName) {
  EXPECT_EQ(platform::wql_folder_filter("ExecutablePath", "C:\\Users\\me\\AppData\\Roaming\\dev.talven.desktop\\projects\\shop"),
            "ExecutablePath like 'C:\\\\Users\\\\me\\\\AppData\\\\Roaming\\\\dev.talven.desktop\\\\projects\\\\shop\\\\%'");
  EXPECT_EQ(platform::wql_folder_filter("CommandLine", "C:\\p\\shop\\"), "CommandLine like 'C:\\\\p\\\\shop\\\\%'");
  // Quotes end nothing, and LIKE wildcards in the name are literal.
  EXPECT_EQ(platform::wql_folder_filter("CommandLine", "C:\\o'brien\\x' or Name like '%"),
            "CommandLine like 'C:\\\\o\\'brien\\\\x\\' or Name like \\'[%]\\\\%'");
  EXPECT_EQ(platform::escape_wql_like("my_app[1]%\"q\""), "my[_]app[[]1][%]\\\"q\\\"");
}

}  // namespace
}  // namespace talven
