#include <gtest/gtest.h>

#include "shell/ipc/request_rules.hpp"

namespace talven::shell::ipc {
namespace {

TEST(RequestRules, HostMustNameThisServer) {
  EXPECT_TRUE(host_allowed("127.0.0.1:4000", 4000));
  EXPECT_TRUE(host_allowed("localhost:4000", 4000));
  EXPECT_TRUE(host_allowed("LocalHost:4000", 4000));
  for (const char* bad : {"127.0.0.1:4001", "127.0.0.1", "evil.example:4000", "localhost.evil.example:4000",
                          "127.0.0.2:4000", "", "[::1]:4000", "x127.0.0.1:4000"}) {
    EXPECT_FALSE(host_allowed(bad, 4000)) << bad;
  }
}

TEST(RequestRules, OriginAbsentOwnOrDevOnly) {
  std::vector<std::string> dev = {"http://localhost:1420"};
  EXPECT_TRUE(origin_allowed(std::nullopt, 4000, {}));
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:4000", 4000, {}));
  EXPECT_TRUE(origin_allowed("http://localhost:4000", 4000, {}));
  EXPECT_TRUE(origin_allowed("http://localhost:1420", 4000, dev));
  for (const char* bad : {"http://localhost:1420", "http://localhost:3100", "https://127.0.0.1:4000", "null",
                          "http://evil.example", "http://127.0.0.1:40000"}) {
    EXPECT_FALSE(origin_allowed(std::string_view(bad), 4000, {})) << bad;
  }
}

TEST(RequestRules, TokenChecks) {
  EXPECT_TRUE(token_equals("abc", "abc"));
  EXPECT_FALSE(token_equals("abd", "abc"));
  EXPECT_FALSE(token_equals("ab", "abc"));
  EXPECT_FALSE(token_equals("", ""));
  EXPECT_TRUE(bearer_matches("Bearer abc", "abc"));
  EXPECT_TRUE(bearer_matches("bearer  abc ", "abc"));
  EXPECT_FALSE(bearer_matches("Basic abc", "abc"));
  EXPECT_FALSE(bearer_matches("Bearer", "abc"));
}

TEST(RequestRules, QueryAndTargets) {
  EXPECT_EQ(*query_param("/ipc?token=ab%20c&x=1", "token"), "ab c");
  EXPECT_EQ(*query_param("/ipc?x=1&token=t", "token"), "t");
  EXPECT_FALSE(query_param("/ipc?tokens=t", "token").has_value());
  EXPECT_FALSE(query_param("/ipc?token=%zz", "token").has_value());
  EXPECT_EQ(target_path("/ipc?token=x"), "/ipc");
  EXPECT_TRUE(target_well_formed("/assets/index-1.js"));
  for (const char* bad : {"", "ipc", "//evil/x", "/a/../b", "/a/..", "/%2e%2e/x", "/a b", "/a\\b", "http://x/ipc"}) {
    EXPECT_FALSE(target_well_formed(bad)) << bad;
  }
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type("Application/JSON; charset=utf-8"));
  EXPECT_FALSE(is_json_content_type("text/plain"));
  EXPECT_FALSE(is_json_content_type("application/x-www-form-urlencoded"));
  EXPECT_EQ(*command_from_path("/ipc/list_projects"), "list_projects");
  EXPECT_EQ(*command_from_path("/ipc/plugin:os%7Cplatform"), "plugin:os|platform");
  EXPECT_FALSE(command_from_path("/ipc/").has_value());
  EXPECT_FALSE(command_from_path("/ipc/a/b").has_value());
}

TEST(RequestRules, ContentSecurityPolicy) {
  EXPECT_EQ(content_security_policy(4000, "https://api.example.com"),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https:; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost "
            "http://localhost:* ws://127.0.0.1:4000 ws://localhost:4000 https://api.example.com; "
            "frame-src http://localhost:*");
}

}  // namespace
}  // namespace talven::shell::ipc
