// A chat turn's command line against the real Claude Code argument parser. The parser needs no login or
// network for what is checked here; the program comes from the npm registry, so the test runs when
// TALVEN_REAL_CLAUDE names it (scripts/abuse.sh installs it into a temporary folder and sets it) and is
// skipped otherwise. The fake agent (tests/fakes/claude) checks the same order on every chat test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/chat/turn.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "types/ids.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;

TEST(AgentCommandLine, AMessageThatLooksLikeAnOptionReachesTheRealClaudeCodeAsTheMessage) {
  const char* real = std::getenv("TALVEN_REAL_CLAUDE");
  if (real == nullptr || *real == '\0') GTEST_SKIP() << "TALVEN_REAL_CLAUDE does not name a Claude Code executable";
  testing::TempDir root("talven-claude");
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "tmp");
  const std::map<std::string, std::string> env = {{"HOME", (root / "home").string()},
                                                  {"TMPDIR", (root / "tmp").string()},
                                                  {"ANTHROPIC_API_KEY", ""},
                                                  {"DISABLE_AUTOUPDATER", "1"}};
  auto version = testing::run_program({real, "--version"}, env);
  ASSERT_EQ(version.exit_code, 0) << version.output;
  ASSERT_NE(version.output.find("Claude Code"), std::string::npos) << version.output;

  for (const std::string message : {"--version", "--help", "-v", "--no-such-option", "-- --version"}) {
    const std::string sid = new_uuid_v4();
    std::vector<std::string> argv = {real};
    for (auto& a : chat::chat_turn_args(message, sid, true)) argv.push_back(a);
    auto turn = testing::run_program(argv, env, 120s);
    // Not one of its own options: no version, no help, no argument error...
    EXPECT_EQ(turn.output.find(version.output), std::string::npos) << message << ": " << turn.output;
    EXPECT_EQ(turn.output.find("Usage:"), std::string::npos) << message << ": " << turn.output;
    EXPECT_EQ(turn.output.find("unknown option"), std::string::npos) << message << ": " << turn.output;
    // ...but a turn of this session, in stream-json (here ended by the missing login).
    EXPECT_NE(turn.output.find(R"("session_id":")" + sid + "\""), std::string::npos) << message << ": " << turn.output;
  }
}

}  // namespace
}  // namespace talven
