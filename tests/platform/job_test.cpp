#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/log_capture.hpp"
#include "support/owned_child.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "utils/platform/job.hpp"
#include "utils/platform/posix/proc_scan.hpp"
#include "utils/platform/process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ended_within(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (testing::process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The children of `parent` whose command name is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> out;
  for (pid_t pid : platform::posix::list_pids()) {
    auto st = platform::posix::read_stat(pid);
    if (st && st->ppid == parent && comm_of(pid) == name) out.push_back(pid);
  }
  return out;
}

TEST(CleanupJob, AKilledApplicationTakesItsAssignedChildrenAndTheirDescendantsWithIt) {
  // The probe's input stays open while this test runs; its free child reads it and ends when it closes.
  auto probe = testing::spawn_owned(
      {.program = TALVEN_JOB_PROBE, .in = platform::Stdio::pipe(), .out = platform::Stdio::pipe()});
  auto probe_input = probe->take_stdin();
  auto out = probe->take_stdout();
  std::string text;
  char buf[256];
  while (text.find("\nready\n") == std::string::npos) {
    auto n = out->read(buf);
    ASSERT_TRUE(n && *n > 0) << text;
    text.append(buf, *n);
  }
  unsigned assigned = 0, grandchild = 0, escaped = 0, free_pid = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("\nassigned ") + 1, "assigned %u %u %u\nfree %u\n", &assigned,
                        &grandchild, &escaped, &free_pid),
            4)
      << text;
  auto a = static_cast<pid_t>(assigned), g = static_cast<pid_t>(grandchild), e = static_cast<pid_t>(escaped),
       f = static_cast<pid_t>(free_pid);
  ASSERT_TRUE(testing::process_alive(a) && testing::process_alive(g) && testing::process_alive(e) &&
              testing::process_alive(f));
  // The escaped grandchild leaves the group (and session) the watchdog was told about.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::getsid(e) != e && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(::getsid(e), e);
  auto watchdogs = children_named(static_cast<pid_t>(probe->pid()), "talven-watchdog");
  ASSERT_EQ(watchdogs.size(), 1u);

  // SIGKILL: the application gets no chance to clean up; only the watchdog can.
  ASSERT_TRUE(probe->kill());
  EXPECT_EQ(probe->wait()->signal, SIGKILL);
  EXPECT_TRUE(ended_within(a, 10s));
  EXPECT_TRUE(ended_within(g, 10s));
  EXPECT_TRUE(ended_within(e, 10s));
  EXPECT_TRUE(ended_within(watchdogs[0], 10s));
  // A child that was not assigned is not the watchdog's business.
  EXPECT_TRUE(testing::process_alive(f));
  probe_input->close();
  EXPECT_TRUE(ended_within(f, 10s));
}

TEST(CleanupJob, TheServeWatchdogHoldsNothingOfTheApplicationAndEndsWithIt) {
  testing::TempDir data;
  testing::ServeProcess app({.data_dir = data.path()});
  // The forked watchdog takes its own name a moment after the fork, which may come after the ready file.
  std::vector<pid_t> watchdogs;
  ASSERT_TRUE(testing::eventually([&] { return (watchdogs = children_named(app.pid(), "talven-watchdog")).size() == 1; }))
      << app.output();
  pid_t watchdog = watchdogs[0];
  EXPECT_THAT(app.output(), ::testing::HasSubstr("Cleanup watchdog started (pid " + std::to_string(watchdog) + ")"));
  // Its only descriptors: /dev/null as 0-2 and the pipe from the application. No socket, no log file.
  std::vector<std::string> targets;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(watchdog) + "/fd")) {
    targets.push_back(fs::read_symlink(entry.path()).string());
  }
  std::sort(targets.begin(), targets.end());
  ASSERT_EQ(targets.size(), 4u) << ::testing::PrintToString(targets);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "/dev/null"), 3);
  EXPECT_TRUE(targets[3].starts_with("pipe:")) << targets[3];

  app.signal(SIGKILL);
  app.wait_exit(10s);
  EXPECT_TRUE(ended_within(watchdog, 10s));
  // Nothing is left listening on the application's port.
  std::ifstream tcp("/proc/net/tcp");
  std::stringstream table;
  table << tcp.rdbuf();
  EXPECT_TRUE(platform::posix::parse_listening_inodes(table.str(), app.port()).empty());
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// This test process never created a cleanup job: assigning is a silent no-op.
TEST(CleanupJob, WithoutAJobAssignDoesNothing) {
  ASSERT_FALSE(platform::job::is_active());
  testing::LogCapture logs;
  auto child = testing::spawn_owned({.program = "/bin/sleep", .args = {"100"}, .assign_to_job = true});
  platform::job::assign(child->pid());
  EXPECT_TRUE(logs.lines().empty()) << ::testing::PrintToString(logs.lines());
}

}  // namespace
}  // namespace talven
