#include <gtest/gtest.h>

#include "utils/text/utf8.hpp"

namespace talven {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\xEF\xBF\xBD";
  std::vector<Case> cases = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", R},
      {"a\x80" "b", "a" + R + "b"},
      {"\xE2\x82", R},                 // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "A", R + "A"},
      {"\xC0\xAF", R + R},             // overlong: both bytes invalid
      {"\xED\xA0\x80", R + R + R},     // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98", R},
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::utf8_lossy(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(Utf8Lossy, PathsBecomeText) {
  EXPECT_EQ(text::path_to_utf8_lossy("/home/j\xC3\xB6rg/.local/bin"), "/home/j\xC3\xB6rg/.local/bin");
  EXPECT_EQ(text::path_to_utf8_lossy("/home/\xFF/x"), "/home/\xEF\xBF\xBD/x");
}

}  // namespace
}  // namespace talven
