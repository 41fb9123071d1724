#include <gtest/gtest.h>

#include "commands/projects/naming.hpp"

namespace talven::projects {
namespace {

TEST(ProjectNaming, SlugRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"My Cool App!", "my-cool-app"},
      {"Shop", "shop"},
      {"shop!", "shop"},
      {"  --Hello,   World--  ", "hello-world"},
      {"API v2.0", "api-v2-0"},
      {"already-a-slug", "already-a-slug"},
      {"a__b", "a-b"},
      {"Café Crème", "caf-cr-me"},     // non-ASCII letters separate like punctuation
      {"Ünïcödé", "n-c-d"},
      {"2048", "2048"},
      {"日本 app 日本", "app"},
      {"😀 Party 🎉 Time", "party-time"},
      {"!!!", ""},
      {"日本語", ""},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(slugify(name), slug) << name;
}

TEST(ProjectNaming, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace("  Shop \t\n"), "Shop");
  EXPECT_EQ(trim_unicode_whitespace("\u00a0\u3000Shop\u2003"), "Shop");  // no-break, ideographic, em space
  EXPECT_EQ(trim_unicode_whitespace("My  Shop"), "My  Shop");
  EXPECT_EQ(trim_unicode_whitespace(" \u2028 "), "");
}

TEST(ProjectNaming, LengthIsCountedInCharactersNotBytes) {
  EXPECT_EQ(count_unicode_chars("abc"), 3u);
  EXPECT_EQ(count_unicode_chars("é日😀"), 3u);
  EXPECT_EQ(count_unicode_chars("\xff\xfe"), 2u);  // stray bytes count one each

  std::string fifty_accented, expected_slug;
  for (int i = 0; i < 25; ++i) {
    fifty_accented += "a\u00e9";  // 50 characters, 75 bytes
    expected_slug += i == 0 ? "a" : "-a";
  }
  auto accepted = validate_project_name(" " + fifty_accented + " ");
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->name, fifty_accented);
  EXPECT_EQ(accepted->slug, expected_slug);
  auto refused = validate_project_name(fifty_accented + "b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ProjectError::ValidationError("Project name too long (max 50 characters)"));
}

}  // namespace
}  // namespace talven::projects
