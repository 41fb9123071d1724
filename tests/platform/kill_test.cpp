#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/log_capture.hpp"
#include "support/owned_child.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "utils/platform/kill.hpp"
#include "utils/platform/process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Stdio;

constexpr const char* kTarget = "talven_lib::utils::platform";

// Reads one line from a child's output pipe.
std::string read_line(platform::PipeReader& reader) {
  std::string line;
  char c = 0;
  while (reader.read(std::span<char>(&c, 1)).value_or(0) == 1 && c != '\n') line += c;
  return line;
}

// A started child with its first output line (a pid it printed, or "ready"). Its tree is ended when the
// test ends, also after a failed assertion.
struct Started {
  testing::OwnedChild child;
  std::string first_line;
};
Started start(platform::SpawnOptions options) {
  options.out = Stdio::pipe();
  auto child = testing::spawn_owned(options);
  auto out = child->take_stdout();
  std::string line = read_line(*out);
  return {std::move(child), line};
}

// argv[0] of a running process, from /proc; empty when it cannot be read.
std::string first_argument(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

bool ended_within(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (testing::process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool port_free(std::uint16_t port) {
  for (int family : {AF_INET, AF_INET6}) {
    int fd = ::socket(family, SOCK_STREAM, 0);
    int rc = -1;
    if (family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      int one = 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(fd);
    if (rc != 0) return false;
  }
  return true;
}

// A port P whose ten-fold (P0, the "3100 vs 31000" case) is free too, looked for from `from` on. Each
// test has a range of its own, above the first project ports that other tests' servers take: ctest
// runs them side by side, and two that found the same free pair killed each other's listener.
std::uint16_t pick_port_pair(std::uint16_t from) {
  for (std::uint16_t p = from; p < 6500; p += 7) {
    if (port_free(p) && port_free(static_cast<std::uint16_t>(p * 10))) return p;
  }
  throw std::runtime_error("no free port pair");
}

Started listener(std::uint16_t port, const char* mode) {
  auto s = start({.program = TALVEN_FAKE_TCP_LISTENER, .args = {std::to_string(port), mode}});
  if (s.first_line != "ready") throw std::runtime_error("listener failed on " + std::to_string(port));
  return s;
}

TEST(KillProcessTree, EndsTheProcessAndItsGrandchild) {
  // sh starts a grandchild and prints its pid; a second level below that checks depth.
  auto tree = start({.program = "/bin/sh", .args = {"-c", "sh -c 'sleep 1000 & echo $!; wait' & wait"}});
  pid_t root = static_cast<pid_t>(tree.child->pid());
  pid_t grandchild = std::stoi(tree.first_line);
  ASSERT_TRUE(testing::process_alive(grandchild));
  testing::LogCapture logs;
  platform::kill_process_tree(static_cast<std::uint32_t>(root));
  EXPECT_TRUE(ended_within(root, 5s));
  EXPECT_TRUE(ended_within(grandchild, 5s));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "kill_process_tree: killing pid " + std::to_string(root) + " and its descendants"));
  EXPECT_TRUE(logs.contains_text("kill_process_tree: pid " + std::to_string(root) + " killed successfully: SIGKILL sent to 3 processes"))
      << ::testing::PrintToString(logs.lines());
  EXPECT_EQ(tree.child->wait()->signal, SIGKILL);
}

TEST(KillProcessTree, AnEndedOrInvalidProcessOnlyLogs) {
  auto done = platform::spawn({.program = "/bin/true"});
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->wait());
  testing::LogCapture logs;
  platform::kill_process_tree(done->pid());
  EXPECT_TRUE(logs.contains(kTarget, "WARN",
                            "kill_process_tree: kill failed for pid " + std::to_string(done->pid()) +
                                ": No such process (os error 3)"));
  // 0 and ids above INT_MAX would address process groups; the application never kills itself.
  platform::kill_process_tree(0);
  platform::kill_process_tree(0xFFFFFFFFu);
  platform::kill_process_tree(static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "kill_process_tree: kill failed for pid 0: not a valid process id"));
  EXPECT_TRUE(logs.contains(kTarget, "WARN",
                            "kill_process_tree: kill failed for pid " + std::to_string(::getpid()) +
                                ": it is this application or its watchdog"));
}

TEST(KillProcessOnPort, KillsOnlyTheListenerOnTheExactPortOnceForBothFamilies) {
  std::uint16_t port = pick_port_pair(3900);
  auto both = listener(port, "both");            // 0.0.0.0:P and [::]:P, one process
  auto longer = listener(port * 10, "v4");       // P0 must not match P
  pid_t both_pid = static_cast<pid_t>(both.child->pid());
  testing::LogCapture logs;
  platform::kill_process_on_port(port);
  EXPECT_TRUE(ended_within(both_pid, 5s));
  EXPECT_TRUE(testing::process_alive(static_cast<pid_t>(longer.child->pid())));
  std::string pid = std::to_string(both_pid);
  std::string p = std::to_string(port);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "kill_process_on_port: checking port " + p + " with /proc/net/tcp"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "kill_process_on_port: killed pid " + pid));
  // Found twice: the second attempt finds it gone.
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "kill_process_on_port: kill failed for pid " + pid + ": No such process (os error 3)"))
      << ::testing::PrintToString(logs.lines());
  int stale_lines = 0;
  for (const auto& l : logs.lines()) stale_lines += l.ends_with("Killing stale process " + pid + " on port " + p);
  EXPECT_EQ(stale_lines, 2);
  ASSERT_TRUE(longer.child->kill());
}

TEST(KillProcessOnPort, EstablishedConnectionsAndTheApplicationItselfAreLeftAlone) {
  std::uint16_t port = pick_port_pair(5200);
  std::uint16_t other = static_cast<std::uint16_t>(port * 10);
  auto server = listener(other, "v4");
  // This process connects to the listener from local port P: an ESTABLISHED entry on P, no listener.
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(client, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(other);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);

  testing::LogCapture logs;
  platform::kill_process_on_port(port);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "kill_process_on_port: no process found on port " + std::to_string(port)));
  EXPECT_TRUE(testing::process_alive(static_cast<pid_t>(server.child->pid())));
  ::close(client);
  ASSERT_TRUE(server.child->kill());

  // A port this process listens on itself: logged, never killed (the test would not survive otherwise).
  int own = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  ::setsockopt(own, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(::bind(own, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(own, 1), 0);
  platform::kill_process_on_port(port);
  EXPECT_TRUE(logs.contains(kTarget, "WARN",
                            "kill_process_on_port: port " + std::to_string(port) + " is held by this application itself; not killed"));
  ::close(own);
}

TEST(KillProcessesInDir, FindsProgramsBelowTheFolderAndCommandLinesStartingWithIt) {
  testing::TempDir root;
  fs::path project = root / "shop";
  fs::path sibling = root / "shop-2";
  fs::create_directories(project / "tmp");
  fs::create_directories(sibling);
  fs::copy_file("/bin/sleep", project / "tmp" / "main");  // started from a subfolder
  fs::copy_file("/bin/sleep", sibling / "main");          // same name's beginning, other folder
  auto in_subfolder = start({.program = "/bin/sh", .args = {"-c", "echo started; exec \"$0\" 1000", (project / "tmp" / "main").string()}});
  // A program outside the folder whose command line starts with the folder's path.
  auto by_command_line = start({.program = "/bin/bash",
                                .args = {"-c", "echo started; exec -a \"$0/server\" sleep 1000", project.string()}});
  auto in_sibling = start({.program = "/bin/sh", .args = {"-c", "echo started; exec \"$0\" 1000", (sibling / "main").string()}});
  // The folder appears in the command line, but not at its start.
  auto mentions = start({.program = "/bin/sh", .args = {"-c", "echo started; sleep 1000; : \"$0\"", project.string()}});
  // The first line comes before the exec: wait until each process runs the program it execs into.
  ASSERT_TRUE(testing::eventually([&] {
    return first_argument(in_subfolder.child.pid()) == (project / "tmp" / "main").string() &&
           first_argument(by_command_line.child.pid()) == (project / "server").string() &&
           first_argument(in_sibling.child.pid()) == (sibling / "main").string();
  }, 10s));

  testing::LogCapture logs;
  platform::kill_processes_in_dir(project);
  pid_t a = static_cast<pid_t>(in_subfolder.child->pid());
  pid_t b = static_cast<pid_t>(by_command_line.child->pid());
  EXPECT_TRUE(ended_within(a, 5s));
  EXPECT_TRUE(ended_within(b, 5s));
  EXPECT_TRUE(testing::process_alive(static_cast<pid_t>(in_sibling.child->pid())));
  EXPECT_TRUE(testing::process_alive(static_cast<pid_t>(mentions.child->pid())));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "kill_processes_in_dir: searching for processes in " + project.string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "kill_processes_in_dir: killing pid " + std::to_string(a) + " (executable in project dir)"))
      << ::testing::PrintToString(logs.lines());
  EXPECT_TRUE(logs.contains(kTarget, "INFO",
                            "kill_processes_in_dir: killing pid " + std::to_string(b) + " (command line references project dir)"));
  ASSERT_TRUE(in_sibling.child->kill());
  platform::kill_process_tree(mentions.child->pid());

  platform::kill_processes_in_dir("/");
  platform::kill_processes_in_dir("relative/folder");
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "kill_processes_in_dir: not searching /: not an absolute folder below the root"));
}

}  // namespace
}  // namespace talven
