// `talven --print-commands`: the executable prints its command table as JSON (what the UI's facade is
// checked against) and does nothing else: no instance check, no log, no data folder.
#include <gtest/gtest.h>

#include <set>

#include "bindings/command_json.hpp"
#include "bindings/command_table.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PrintCommands, PrintsEveryCommandWithItsArgumentsAndStartsNothing) {
  testing::TempDir scratch;
  const fs::path data = scratch / "data";
  auto run = testing::run_program({TALVEN_BINARY_PATH, "--print-commands"}, {{"TALVEN_DATA_DIR", data.string()}}, 30s);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  Json printed = Json::parse(run.output, nullptr, false);
  ASSERT_TRUE(printed.is_object()) << run.output;
  EXPECT_FALSE(fs::exists(data)) << "printing the table must not create the data folder or a log";

  const auto table = bindings::command_table();
  const Json& commands = printed["commands"];
  ASSERT_EQ(commands.size(), table.size());
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(commands[i]["name"], std::string(table[i].name));
    names.insert(commands[i]["name"].get<std::string>());
    ASSERT_EQ(commands[i]["args"].size(), table[i].args.size()) << table[i].name;
    for (std::size_t a = 0; a < table[i].args.size(); ++a) {
      EXPECT_EQ(commands[i]["args"][a]["name"], std::string(table[i].args[a].key)) << table[i].name;
      EXPECT_EQ(commands[i]["args"][a]["type"], std::string(bindings::arg_kind_name(table[i].args[a].kind)))
          << table[i].name;
    }
  }
  EXPECT_EQ(names.size(), table.size()) << "a command name appears twice";

  // The printed form of each kind, on commands that use it.
  auto arg_of = [&](const std::string& command, const std::string& arg) -> Json {
    for (const auto& c : commands) {
      if (c["name"] != command) continue;
      for (const auto& a : c["args"]) {
        if (a["name"] == arg) return a["type"];
      }
    }
    return nullptr;
  };
  struct Case {
    std::string command, arg, type;
  };
  for (const Case& c : {Case{"send_chat_message", "sessionId", "text"}, Case{"send_native_notification", "body", "textOrNull"},
                        Case{"send_chat_message", "isFirstTurn", "bool"}, Case{"create_pty", "rows", "u16"},
                        Case{"write_pty", "data", "bytes"}, Case{"create_project", "template", "agentTemplate"},
                        Case{"save_preferences", "preferences", "preferences"}, Case{"save_emergency_data", "data", "json"}}) {
    EXPECT_EQ(arg_of(c.command, c.arg), c.type) << c.command << " " << c.arg;
  }
  EXPECT_EQ(arg_of("quit_app", "anything"), nullptr);
}

}  // namespace
}  // namespace talven
