#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "utils/platform/process.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Stdio;
using ::testing::HasSubstr;

platform::CapturedOutput run(platform::SpawnOptions options) {
  auto r = platform::run_captured(std::move(options));
  if (!r) throw std::runtime_error("spawn failed: " + r.error().reason);
  return *r;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Spawn, ArgumentsReachTheProgramUnchanged) {
  std::vector<std::string> args = {"%s|", "two words", "quo\"te", "back\\slash", "", "$HOME", "*", "semi;colon"};
  auto r = run({.program = "/usr/bin/printf", .args = args});
  EXPECT_EQ(r.stdout_text, "two words|quo\"te|back\\slash||$HOME|*|semi;colon|");
  EXPECT_TRUE(r.status.success());
}

TEST(Spawn, StartFailuresAreErrorsWithTheSystemReason) {
  testing::TempDir dir;
  testing::write_text(dir / "not-executable", "#!/bin/sh\necho hi\n");
  struct Case {
    platform::SpawnOptions options;
    std::string reason;
  };
  std::vector<Case> cases = {
      {{.program = dir / "missing"}, "No such file or directory (os error 2)"},
      {{.program = "talven-no-such-tool-anywhere"}, "No such file or directory (os error 2)"},
      {{.program = dir / "not-executable"}, "Permission denied (os error 13)"},
      {{.program = "/bin/true", .cwd = dir / "no-such-folder"}, "No such file or directory (os error 2)"},
  };
  for (auto& c : cases) {
    auto child = platform::spawn(c.options);
    ASSERT_FALSE(child) << c.options.program;
    EXPECT_EQ(child.error().step, platform::SpawnError::Step::Start);
    EXPECT_EQ(child.error().reason, c.reason) << c.options.program;
  }
  auto bad_file = platform::spawn({.program = "/bin/true", .out = Stdio::file(dir / "no" / "such" / "log")});
  ASSERT_FALSE(bad_file);
  EXPECT_EQ(bad_file.error().step, platform::SpawnError::Step::OpenFile);
  EXPECT_THAT(bad_file.error().reason, HasSubstr("No such file or directory (os error 2)"));
}

TEST(Spawn, EnvironmentOverridesWorkingDirectoryAndPathSearch) {
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  testing::write_text(dir / "bin" / "mytool", "#!/bin/sh\necho \"tool in $(pwd) FOO=$FOO HOME=${HOME-unset}\"\n");
  fs::permissions(dir / "bin" / "mytool", fs::perms::owner_all);
  fs::create_directories(dir / "work");
  ::setenv("TALVEN_TEST_INHERITED", "yes", 1);
  // A bare name is searched in the child's PATH, not the application's.
  auto r = run({.program = "mytool",
                .env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}, {"FOO", "bar baz"}, {"HOME", std::nullopt}},
                .cwd = dir / "work"});
  EXPECT_EQ(r.stdout_text, "tool in " + (dir / "work").string() + " FOO=bar baz HOME=unset\n") << r.stderr_text;

  auto env = run({.program = "/usr/bin/env", .env = {{"ADDED", "1"}}});
  EXPECT_THAT(env.stdout_text, HasSubstr("TALVEN_TEST_INHERITED=yes\n"));
  EXPECT_THAT(env.stdout_text, HasSubstr("ADDED=1\n"));
  ::unsetenv("TALVEN_TEST_INHERITED");
}

TEST(Spawn, ChildGetsOnlyItsStandardStreamsAndDefaultSignals) {
  // The application ignores SIGPIPE and holds descriptors that are not close-on-exec (Asio sockets).
  struct sigaction old_pipe {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  int leaked_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  int leaked_file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked_socket, 0);
  ASSERT_GE(leaked_file, 0);

  auto fds = run({.program = "/bin/sh", .args = {"-c", "ls /proc/$$/fd"}});
  auto status = run({.program = "/bin/cat", .args = {"/proc/self/status"}});

  ::close(leaked_socket);
  ::close(leaked_file);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);

  std::set<std::string> fd_set;
  for (const auto& l : lines(fds.stdout_text)) fd_set.insert(l);
  EXPECT_EQ(fd_set, (std::set<std::string>{"0", "1", "2"})) << fds.stdout_text;
  // The classic signals (1-31, bits 0-30) are all back at their defaults. (glibc's posix_spawn leaves its two
  // internal real-time signals, 32 and 33, ignored; no program uses them.)
  auto ignored = status.stdout_text.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  auto mask = std::stoull(status.stdout_text.substr(ignored + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & 0x7FFFFFFFull, 0u) << status.stdout_text.substr(ignored, 25);
  EXPECT_THAT(status.stdout_text, HasSubstr("SigBlk:\t0000000000000000\n"));
}

TEST(Spawn, FileOutputTruncatesOrAppendsAndMergesStandardError) {
  testing::TempDir dir;
  fs::path log = dir / "server.log";
  testing::write_text(log, "stale content from an earlier start\n");
  auto start = [&](Stdio::FileMode mode) {
    auto child = platform::spawn({.program = "/bin/sh",
                                  .args = {"-c", "echo out; echo err >&2; echo out2"},
                                  .out = Stdio::file(log, mode),
                                  .err = Stdio::same_as_stdout()});
    ASSERT_TRUE(child) << child.error().reason;
    EXPECT_TRUE(child->wait()->success());
  };
  start(Stdio::FileMode::Truncate);
  EXPECT_EQ(testing::read_text(log), "out\nerr\nout2\n");
  start(Stdio::FileMode::Append);
  EXPECT_EQ(testing::read_text(log), "out\nerr\nout2\nout\nerr\nout2\n");
}

TEST(RunCaptured, DecodesInvalidUtf8AndDrainsBothStreamsAtOnce) {
  auto r = run({.program = "/usr/bin/printf", .args = {"ok \\377\\376 caf\\303\\251 \\342\\202"}});
  EXPECT_EQ(r.stdout_text, "ok \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 \xEF\xBF\xBD");

  // Far more than a pipe holds on each stream: reading one after the other would stall the child.
  auto big = run({.program = "/bin/sh",
                  .args = {"-c", "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o"}});
  EXPECT_EQ(big.stderr_text, std::string(3000000, 'e'));
  EXPECT_EQ(big.stdout_text, std::string(3000000, 'o'));

  auto code = run({.program = "/bin/sh", .args = {"-c", "echo failing >&2; exit 7"}});
  EXPECT_EQ(code.status.code, 7);
  EXPECT_FALSE(code.status.success());
  EXPECT_EQ(code.stderr_text, "failing\n");
}

TEST(Child, PipesWaitKillAndProcessGroup) {
  auto cat = platform::spawn({.program = "/bin/cat", .in = Stdio::pipe(), .out = Stdio::pipe()});
  ASSERT_TRUE(cat);
  auto in = cat->take_stdin();
  auto out = cat->take_stdout();
  ASSERT_TRUE(in && out);
  EXPECT_FALSE(cat->take_stdin());  // taken once
  ASSERT_TRUE(in->write_all("through cat\n"));
  in->close();
  EXPECT_EQ(out->read_to_end().value_or("?"), "through cat\n");
  EXPECT_EQ(cat->wait()->code, 0);

  // A wait on one thread and a kill from another: the waiter sees the signal.
  auto sleeper = platform::spawn({.program = "/bin/sleep", .args = {"100"}, .new_process_group = true});
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(::getpgid(static_cast<pid_t>(sleeper->pid())), static_cast<pid_t>(sleeper->pid()));
  EXPECT_FALSE(sleeper->try_wait().value());
  std::optional<platform::ExitStatus> seen;
  std::thread waiter([&] { seen = sleeper->wait().value(); });
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(sleeper->kill());
  waiter.join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->signal, SIGKILL);
  EXPECT_EQ(seen->code_or_minus_one(), -1);
  // After the child was reaped, kill and wait are harmless repeats.
  EXPECT_TRUE(sleeper->kill());
  EXPECT_EQ(sleeper->wait()->signal, SIGKILL);
}

TEST(Child, DroppingItKeepsTheProcessRunningAndReapsItLater) {
  pid_t pid = -1;
  {
    auto child = platform::spawn({.program = "/bin/sleep", .args = {"0.3"}});
    ASSERT_TRUE(child);
    pid = static_cast<pid_t>(child->pid());
  }
  EXPECT_TRUE(testing::process_alive(pid));
  // Once it ends it must not linger as a zombie.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace talven
