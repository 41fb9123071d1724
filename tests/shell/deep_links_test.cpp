#include <gtest/gtest.h>

#include "lib/deep_links.hpp"

namespace talven {
namespace {

TEST(DeepLinks, SecondLaunchForwardsArgumentsLongerThanEightBytesWithTheSchemePrefix) {
  struct Case {
    std::string arg;
    bool forwarded;
  };
  const Case cases[] = {
      {"talven://auth?code=abc", true},
      {"talven://", true},   // exactly the 9-byte prefix
      {"talven:/", false},   // 8 bytes, a prefix of the prefix
      {"talven:", false},
      {"12345678", false},
      {"TALVEN://auth?code=abc", false},  // the byte rule is case-sensitive
      {"https://example.com/talven://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_links::is_forwarded_argument(c.arg), c.forwarded) << c.arg;
}

TEST(DeepLinks, TheFacilityReportsForwardedArgumentsThatParseAsUrls) {
  std::vector<std::string> args = {"--serve",           "talven://auth?code=abc", "talven://", "talven:/",
                                   "talven://bad host", "https://example.com",    "talven:opaque", "plain"};
  EXPECT_EQ(deep_links::urls_in_arguments(args), (std::vector<std::string>{"talven://auth?code=abc", "talven://"}));
}

TEST(DeepLinks, NewUrlPayloadIsAListOfUrlsOrIgnoredAsAWhole) {
  EXPECT_EQ(deep_links::parse_url_list(Json::array({"talven://a?code=1", "https://example.com/x"})),
            (std::vector<std::string>{"talven://a?code=1", "https://example.com/x"}));
  EXPECT_EQ(deep_links::parse_url_list(Json::array()), std::vector<std::string>{});
  EXPECT_FALSE(deep_links::parse_url_list(Json("talven://a")));
  EXPECT_FALSE(deep_links::parse_url_list(Json::array({"talven://a", 5})));
  EXPECT_FALSE(deep_links::parse_url_list(Json::array({"talven://a", "not a url"})));
  EXPECT_FALSE(deep_links::parse_url_list(Json(nullptr)));
}

TEST(DeepLinks, LogLinesHideQueryValuesAndFragments) {
  const std::pair<std::string, std::string> cases[] = {
      {"talven://auth?code=abc123", "talven://auth?code=[redacted]"},
      {"talven://auth?code=abc&state=x%20y", "talven://auth?code=[redacted]&state=[redacted]"},
      {"talven://auth?secret", "talven://auth?[redacted]"},
      {"talven://auth?code=abc#frag", "talven://auth?code=[redacted]#[redacted]"},
      {"talven://auth#abc", "talven://auth#[redacted]"},
      {"talven://auth?", "talven://auth?"},
      {"talven://", "talven://"},
      {"talven://open/project-1", "talven://open/project-1"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(deep_links::redact_for_log(url), shown) << url;

  std::vector<std::string> urls = {"talven://a", "talven://b?c=\"d\""};
  EXPECT_EQ(deep_links::format_url_list(urls), R"(["talven://a","talven://b?c=[redacted]"])");
}

}  // namespace
}  // namespace talven
