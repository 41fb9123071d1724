#include <gtest/gtest.h>

#include <string>

#include "shell/line_events.hpp"

namespace talven {
namespace {

TEST(LineEvents, FrameLayoutAndTheEventsThatKeepTheirJsonForm) {
  EXPECT_TRUE(is_line_event("chat-event-1"));
  EXPECT_FALSE(is_line_event("chat-error-1"));
  EXPECT_FALSE(is_line_event("pty-output-1"));

  auto frame = line_event_frame("chat-event-a", Json{{"session_id", "a"}, {"line", "{\"x\":1}"}});
  ASSERT_NE(frame, nullptr);
  const std::string header = R"({"session_id":"a"})";
  std::string expected = std::string{'\x02', '\x0c'} + "chat-event-a" + std::string{'\x00', static_cast<char>(header.size())} +
                         header + "{\"x\":1}";
  EXPECT_EQ(*frame, expected);

  struct Case {
    const char* what;
    std::string name;
    Json payload;
  };
  const Case json_only[] = {
      {"no line", "chat-event-a", Json{{"session_id", "a"}}},
      {"a line that is not text", "chat-event-a", Json{{"session_id", "a"}, {"line", 3}}},
      {"not an object", "chat-event-a", Json::array({1, 2})},
      {"a name longer than its length byte", "chat-event-" + std::string(250, 'n'), Json{{"line", "x"}}},
      {"a header longer than its length field", "chat-event-a", Json{{"session_id", std::string(70'000, 'h')}, {"line", "x"}}},
  };
  for (const auto& c : json_only) EXPECT_EQ(line_event_frame(c.name, c.payload), nullptr) << c.what;
}

}  // namespace
}  // namespace talven
