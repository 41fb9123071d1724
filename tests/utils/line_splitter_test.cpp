#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/text/line_splitter.hpp"

namespace talven {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t cap = text::LineSplitter::kDefaultMaxLineBytes) {
  std::vector<std::string> lines;
  const text::LineSplitter::OnLine on_line = [&](std::string line) { lines.push_back(std::move(line)); };
  text::LineSplitter splitter(cap);
  for (const auto& chunk : chunks) splitter.feed(chunk, on_line);
  splitter.finish(on_line);
  return lines;
}

TEST(LineSplitter, LinesEndAtLineFeedsWhateverTheChunks) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines chunks;
    Lines lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\nb\r\n"}, {"a", "b"}},
      {{"a", "b\n", "c"}, {"ab", "c"}},  // a last line without a line feed still counts
      {{"a\r", "\nb"}, {"a", "b"}},
      {{"\n\n  \n"}, {"", "", "  "}},
      {{"x\r\r\n", "cr\rinside\n"}, {"x\r", "cr\rinside"}},  // only the carriage return right before the line feed goes
      {{"  lead\t\n"}, {"  lead\t"}},
      {{"\xE2\x82", "\xAC\n"}, {"\xE2\x82\xAC"}},  // a character split between reads stays whole
      {{"{\"ty", "pe\":1}\n{\"a\"", ":2}\nx\ny"}, {"{\"type\":1}", "{\"a\":2}", "x", "y"}},
      {{""}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << ::testing::PrintToString(c.chunks);
}

// A child that writes without line feeds never makes the reader hold more than the cap: the line comes
// in pieces, none cutting a character in two.
TEST(LineSplitter, AnOverlongLineComesInPiecesOfAtMostTheCap) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split({"abcdefghij\n"}, 4), (Lines{"abcd", "efgh", "ij"}));
  EXPECT_EQ(split({"abcd\n"}, 4), (Lines{"abcd"}));
  EXPECT_EQ(split({"abcd\r\n"}, 4), (Lines{"abcd"}));
  EXPECT_EQ(split({"ab", "cdef", "gh", "ij"}, 4), (Lines{"abcd", "efgh", "ij"}));
  // "a" then a euro sign (3 bytes) does not fit in 3 bytes whole: "a" first, then the sign with the rest.
  EXPECT_EQ(split({"a\xE2\x82\xAC" "bc\n"}, 4), (Lines{"a\xE2\x82\xAC", "bc"}));
  EXPECT_EQ(split({"ab\xE2\x82\xAC" "c\n"}, 4), (Lines{"ab", "\xE2\x82\xAC" "c"}));
  std::size_t longest = 0;
  std::size_t total = 0;
  text::LineSplitter splitter(1000);
  const text::LineSplitter::OnLine measure = [&](std::string line) {
    longest = std::max(longest, line.size());
    total += line.size();
  };
  for (int i = 0; i < 1000; ++i) splitter.feed(std::string(997, 'x'), measure);
  splitter.finish(measure);
  EXPECT_EQ(longest, 1000u);
  EXPECT_EQ(total, 997'000u);
}

}  // namespace
}  // namespace talven
