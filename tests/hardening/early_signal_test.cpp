// A stop request that arrives while the application is still starting, before its handler exists, is held
// back and then handled like any other: the clean-up runs and the exit code is 0, not death by signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "support/ready_child.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether the process catches the signal (SigCgt of /proc/<pid>/status).
bool catches_signal(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("SigCgt:")) continue;
    const auto mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (sig - 1)) & 1U;
  }
  return false;
}

class EarlySignal : public ::testing::TestWithParam<int> {};

TEST_P(EarlySignal, IsHandledOnceTheHandlerIsReady) {
  testing::TempDir tmp;
  const fs::path data = tmp / "data";
  auto child = testing::spawn_with_output({TALVEN_BINARY_PATH, "--serve"},
                                          {{"TALVEN_DATA_DIR", data.string()}, {"TALVEN_HOME", (tmp / "home").string()}},
                                          tmp / "output.txt");
  const auto pid = static_cast<pid_t>(child.pid());
  // Caught from the first thing main does on; the handler that cleans up is installed only once logging
  // and the IPC server are up, so the signal almost always lands in between.
  ASSERT_TRUE(testing::eventually([&] { return catches_signal(pid, GetParam()); }, 20s));
  ASSERT_EQ(::kill(pid, GetParam()), 0);

  EXPECT_EQ(testing::wait_child(child, 30s), 0) << testing::read_text(tmp / "output.txt");
  const std::string log = testing::read_text(data / "logs" / "talven.log");
  EXPECT_NE(log.find("Termination signal received, shutting down"), std::string::npos) << log;
  EXPECT_NE(log.find("Cleaning up child processes before exit"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, EarlySignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "sigterm" : "sigint"); });

}  // namespace
}  // namespace talven
