// Version checks of installed tools, with real child processes.
#include "commands/setup/tool_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "talven_lib::commands::setup";

fs::path script(const testing::TempDir& tmp, const std::string& name, const std::string& body) {
  auto path = tmp / name;
  testing::write_text(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RunToolCheck, ExitCodeDecidesAndOutputIsTrimmed) {
  testing::TempDir tmp;
  struct Case {
    const char* name;
    std::string body;
    std::optional<ProjectError> error;
    std::string log_level;
    std::string log;
  } cases[] = {
      {"ok", "echo '  go version go1.26.0  '\necho noise >&2\n", std::nullopt, "INFO", "[SETUP OK] Go: go version go1.26.0"},
      {"fails", "echo out\necho '  the runtime is missing \n' >&2\nexit 3\n",
       ProjectError::SetupError("Go verification failed: the runtime is missing"), "ERROR",
       "[SETUP FAIL] Go exited with exit status: 3: the runtime is missing"},
      {"killed", "kill -9 $$\n", ProjectError::SetupError("Go verification failed: "), "ERROR",
       "[SETUP FAIL] Go exited with signal: 9: "},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    auto r = run_tool_check(script(tmp, c.name, c.body), {"version"}, "Go");
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << describe(r.error());
    }
    EXPECT_TRUE(logs.contains(kTarget, c.log_level, c.log)) << c.name;
  }
}

TEST(RunToolCheck, AProgramThatCannotStartIsNamed) {
  testing::TempDir tmp;
  testing::LogCapture logs;
  auto r = run_tool_check(tmp / "missing/ko", {"version"}, "ko");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::SetupError("ko could not be executed: No such file or directory (os error 2)"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "[SETUP FAIL] ko could not be executed: No such file or directory (os error 2)"));
}

TEST(RunToolCheck, PassesArgumentsAndReplacesPathOnlyWhenAsked) {
  testing::TempDir tmp;
  auto probe = script(tmp, "probe", "echo \"$1|$2|$PATH\"\n");
  testing::LogCapture logs;
  ASSERT_TRUE(run_tool_check(probe, {"--version", "a b"}, "Probe", std::string("/only/here")));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "[SETUP OK] Probe: --version|a b|/only/here"));
  ASSERT_TRUE(run_tool_check(probe, {"x", "y"}, "Probe"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", std::string("[SETUP OK] Probe: x|y|") + std::getenv("PATH")));
}

}  // namespace
}  // namespace talven::setup
