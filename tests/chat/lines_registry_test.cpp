#include <gtest/gtest.h>

#include "commands/chat/lines.hpp"
#include "commands/chat/registry.hpp"
#include "commands/chat/turn.hpp"

namespace talven {
namespace {

TEST(ChatLines, BlankMeansOnlyWhiteSpace) {
  for (const char* blank : {"", " ", "\t", " \t \f\v", "\r", "\xC2\xA0", "\xE3\x80\x80 ", "\xE2\x80\x83"}) {
    EXPECT_TRUE(chat::is_blank(blank)) << blank;
  }
  for (const char* text : {"x", "  {}", ".", "\xC2\xA9", "\xE2\x80\x8B" /* zero-width space is not white space */}) {
    EXPECT_FALSE(chat::is_blank(text)) << text;
  }
}

TEST(ChatTurn, CommandLineAndEventNames) {
  const std::string message = "say \"hi\"\nand 'bye' $HOME `x` --resume";
  EXPECT_EQ(chat::chat_turn_args(message, "s-1", true),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--session-id", "s-1", "--", message}));
  EXPECT_EQ(chat::chat_turn_args("--version", "s-1", false),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--resume", "s-1", "--", "--version"}));
  auto names = chat::chat_event_names("abc");
  EXPECT_EQ(names.event, "chat-event-abc");
  EXPECT_EQ(names.error, "chat-error-abc");
  EXPECT_EQ(names.done, "chat-done-abc");
}

TEST(ChatRegistry, AReaderOnlyRemovesItsOwnTurn) {
  chat::ChatSessionRegistry registry;
  registry.insert("s", 100);
  // Abort of the first turn, then a new turn of the same session before the old reader has finished.
  EXPECT_EQ(registry.take("s")->pid, 100U);
  registry.insert("s", 200);
  EXPECT_FALSE(registry.remove_if_owned("s", 100));  // the old reader ends: the new entry stays
  EXPECT_EQ(registry.find("s"), 200U);
  EXPECT_TRUE(registry.remove_if_owned("s", 200));
  EXPECT_EQ(registry.find("s"), std::nullopt);
  EXPECT_FALSE(registry.take("unknown").has_value());
  registry.insert("a", 1);
  registry.insert("a", 2);  // a new turn replaces the stored process id
  EXPECT_EQ(registry.find("a"), 2U);
  EXPECT_EQ(registry.size(), 1U);
}

}  // namespace
}  // namespace talven
