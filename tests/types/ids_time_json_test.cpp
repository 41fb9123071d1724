#include <gtest/gtest.h>

#include <set>

#include "types/ids.hpp"
#include "types/json.hpp"
#include "types/time.hpp"

namespace talven {
namespace {

TEST(Uuid, VersionFourLowerCaseHyphenatedAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_TRUE(is_uuid_text(id)) << id;
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(is_uuid_text("0B9C0C3E-2F4E-4A57-9A0E-1F2D3C4B5A69"));
  EXPECT_EQ(new_random_hex_token().size(), 64u);
}

TEST(Rfc3339, FractionDigitsFollowThePrecision) {
  using namespace std::chrono;
  SysNanos base = sys_days{2026y / 1 / 31} + 14h + 5min + 9s;
  EXPECT_EQ(format_rfc3339_utc(base), "2026-01-31T14:05:09+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + 120ms), "2026-01-31T14:05:09.120+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + 120001us), "2026-01-31T14:05:09.120001+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + 1ns), "2026-01-31T14:05:09.000000001+00:00");
}

TEST(Rfc3339, ParsesTheAcceptedForms) {
  using namespace std::chrono;
  SysNanos expected = sys_days{2030y / 6 / 1} + 12h;
  for (const char* text : {"2030-06-01T12:00:00Z", "2030-06-01t12:00:00z", "2030-06-01 12:00:00Z",
                           "2030-06-01T12:00:00+00:00", "2030-06-01T14:00:00+02:00", "2030-06-01T10:30:00-01:30",
                           "2030-06-01T12:00:00.000Z"}) {
    auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
  EXPECT_EQ(*parse_rfc3339("2030-06-01T12:00:00.123456789123Z"), expected + 123456789ns);
  for (const char* bad : {"", "2030-06-01", "2030-06-01T12:00:00", "2030-13-01T12:00:00Z", "tomorrow",
                          "2030-06-01T12:00:00Zjunk", "2030-02-30T12:00:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

TEST(JsonText, PrettyPrintingAndInvalidUtf8) {
  Json j = Json::object();
  j["projects"] = Json::array();
  j["next_port"] = 3100;
  EXPECT_EQ(dump_pretty(j), "{\n  \"projects\": [],\n  \"next_port\": 3100\n}");
  // Child output is not always UTF-8; serialising must not throw.
  EXPECT_EQ(dump_compact(Json(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonText, DuplicateKeysAndDepth) {
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})", {.reject_duplicate_keys = true}).error(), "duplicate field `a`");
  EXPECT_TRUE(parse_json(R"({"a":{"b":1},"b":{"b":2}})", {.reject_duplicate_keys = true}).has_value());
  EXPECT_TRUE(parse_json(R"({"a":1,"a":2})").has_value());
  EXPECT_TRUE(json_depth_within(R"({"a":[[1]],"s":"[[[[["})", 3));
  EXPECT_FALSE(json_depth_within("[[[[1]]]]", 3));
  EXPECT_TRUE(json_depth_within(R"(["\"[[[[[["])", 1));
  auto err = parse_json("{oops");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().find("[json.exception"), std::string::npos);
}

}  // namespace
}  // namespace talven
