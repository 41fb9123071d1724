#include <gtest/gtest.h>

#include <sys/stat.h>

#include "commands/auth/auth_file.hpp"
#include "commands/auth/commands.hpp"
#include "lib/log_targets.hpp"
#include "support/log_capture.hpp"
#include "support/service_process.hpp"
#include "support/test_app.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::read_text;
using testing::ServiceProcess;
using testing::TestApp;
using testing::write_text;

const std::string kAuthTarget(log_target::kAuth);

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

Json stored_session(const std::string& expires_at, const std::string& token = "tok-stored") {
  return Json{{"token", token},
              {"expiresAt", expires_at},
              {"user", {{"id", "u1"}, {"name", "Ada"}, {"email", "ada@example.com"}, {"image", "https://img/a.png"}}}};
}

class Auth : public ::testing::Test {
 protected:
  ServiceProcess service;
  TestApp app{[this](Settings& s) { s.service_api_base = service.url(); }};
  fs::path auth_file() const { return app.data_dir() / "auth.json"; }
};

TEST_F(Auth, SignedOutMeansNoFileAndIsNotAnError) {
  LogCapture log;
  auto client = app.connect();
  EXPECT_EQ(client->call_ok("auth_get_session"), nullptr);
  EXPECT_EQ(client->call_ok("auth_sign_out"), nullptr);
  EXPECT_TRUE(log.contains(kAuthTarget, "INFO", "Auth: signed out"));
  auto token = auth::read_session_token(app.ctx());
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(*token, std::nullopt);
  EXPECT_FALSE(fs::exists(auth_file()));
}

TEST_F(Auth, AnExchangedCodeBecomesTheStoredOwnerOnlySession) {
  LogCapture log;
  // A stale file with loose permissions is replaced, and the replacement is owner-only.
  write_text(auth_file(), stored_session("2999-01-01T00:00:00Z").dump(2));
  ::chmod(auth_file().c_str(), 0644);

  auto client = app.connect();
  std::string code = service.sign_in_code("Grace Hopper", "grace@example.com");
  Json state = client->call_ok("auth_exchange_code", {{"code", code}});
  ASSERT_TRUE(state.is_object());
  const std::string token = state["token"].get<std::string>();
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(state["user"], Json({{"id", "local:grace@example.com"},
                                 {"name", "Grace Hopper"},
                                 {"email", "grace@example.com"},
                                 {"image", nullptr}}));
  std::vector<std::string> keys;
  for (const auto& [k, v] : state.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "expiresAt", "user"}));

  // auth.json: the same state, pretty-printed, image written as null, mode 0600.
  EXPECT_EQ(read_text(auth_file()), state.dump(2));
  EXPECT_EQ(mode_of(auth_file()), 0600u);
  EXPECT_FALSE(fs::exists(app.data_dir() / "auth.json.tmp"));
  EXPECT_TRUE(log.contains(kAuthTarget, "INFO", "Auth: signed in as grace@example.com"));

  EXPECT_EQ(client->call_ok("auth_get_session"), state);
  EXPECT_EQ(auth::read_session_token(app.ctx()).value(), token);

  // A code works once; the refusal leaves the session as it was.
  Json again = client->call_error("auth_exchange_code", {{"code", code}});
  EXPECT_EQ(again, Json({{"type", "ExchangeFailed"},
                         {"message", "Server returned 400 Bad Request: {\"error\":\"Invalid or expired code\"}"}}));
  EXPECT_EQ(read_text(auth_file()), state.dump(2));

  EXPECT_EQ(client->call_ok("auth_sign_out"), nullptr);
  EXPECT_FALSE(fs::exists(auth_file()));
  EXPECT_EQ(client->call_ok("auth_get_session"), nullptr);
}

TEST_F(Auth, RefusedOrUnusableExchangesNeverTouchTheStoredSession) {
  const std::string before = stored_session("2999-01-01T00:00:00Z").dump(2);
  write_text(auth_file(), before);
  const std::string path = "/api/auth/desktop/exchange";
  struct Case {
    Json rule;
    std::string type;
    std::string message;  // the whole message, or its beginning when `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {{{"status", 400}, {"body", "code expired"}}, "ExchangeFailed", "Server returned 400 Bad Request: code expired"},
      {{{"status", 500}, {"body", "<html>down</html>"}, {"contentType", "text/html"}},
       "ExchangeFailed", "Server returned 500 Internal Server Error: <html>down</html>"},
      {{{"status", 200}, {"json", {{"token", "t"}, {"user", {{"id", "1"}, {"name", "n"}, {"email", "e"}}}}}},
       "ExchangeFailed", "Failed to parse response: missing field `expiresAt`"},
      {{{"status", 200}, {"json", {{"token", "t"}, {"expiresAt", "2999-01-01T00:00:00Z"}, {"user", {{"id", "1"}, {"name", "n"}}}}}},
       "ExchangeFailed", "Failed to parse response: missing field `email`"},
      {{{"status", 200}, {"body", "<html>not json</html>"}}, "ExchangeFailed", "Failed to parse response: ", true},
      {{{"status", 200}, {"body", ""}}, "ExchangeFailed", "Failed to parse response: ", true},
  };
  auto client = app.connect();
  for (const auto& c : cases) {
    Json rule = c.rule;
    rule["path"] = path;
    service.set_rules(Json::array({rule}));
    Json error = client->call_error("auth_exchange_code", {{"code", "any"}});
    EXPECT_EQ(error["type"], c.type) << c.rule;
    std::string message = error.value("message", "");
    if (c.prefix) {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(read_text(auth_file()), before) << c.rule;
  }
}

TEST_F(Auth, AnUnreachableServiceIsANetworkError) {
  TestApp offline{[](Settings& s) { s.service_api_base = "http://127.0.0.1:9"; }};
  auto result = auth::auth_exchange_code(offline.ctx(), "code");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AuthError::Kind::NetworkError);
  EXPECT_TRUE(result.error().message.starts_with("Failed to exchange code: ")) << result.error().message;
}

TEST_F(Auth, AnImagelessProfileIsStoredWithImageNull) {
  service.set_rules(Json::array({{{"path", "/api/auth/desktop/exchange"},
                                  {"status", 200},
                                  {"json", {{"token", "tok-x"},
                                            {"expiresAt", "2999-01-01T00:00:00Z"},
                                            {"user", {{"id", "1"}, {"name", "n"}, {"email", "e@x"}}},
                                            {"extra", "ignored"}}}}}));
  auto state = auth::auth_exchange_code(app.ctx(), "c");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->user.image, std::nullopt);
  EXPECT_EQ(read_text(auth_file()),
            "{\n  \"token\": \"tok-x\",\n  \"expiresAt\": \"2999-01-01T00:00:00Z\",\n  \"user\": {\n    \"id\": \"1\",\n"
            "    \"name\": \"n\",\n    \"email\": \"e@x\",\n    \"image\": null\n  }\n}");
}

TEST_F(Auth, TheExpiryRuleReadsEveryAcceptedDateTimeForm) {
  struct Case {
    std::string expires_at;
    bool expired;
  };
  const Case cases[] = {
      {"2020-01-01T00:00:00Z", true},
      {"2020-01-01T00:00:00+00:00", true},
      {"2020-01-01 00:00:00+02:00", true},  // space separator and an offset
      {"2020-01-01t00:00:00.123456Z", true},  // lower-case t and a fraction
      {"2999-01-01 10:00:00+02:00", false},
      {"2999-01-01t10:00:00.123456Z", false},
      {"2999-12-31T23:59:59.999999999-05:00", false},
      {"9999-12-31T23:59:59Z", false},  // beyond a nanosecond clock: must not wrap into the past
      {"0001-01-01T00:00:00Z", true},
      {"next tuesday", false},  // unparseable text never expires a session
      {"", false},
      {"2020-13-45T00:00:00Z", false},
  };
  auto client = app.connect();
  for (const auto& c : cases) {
    LogCapture log;
    Json stored = stored_session(c.expires_at);
    write_text(auth_file(), stored.dump(2));
    Json session = client->call_ok("auth_get_session");
    if (c.expired) {
      EXPECT_EQ(session, nullptr) << c.expires_at;
      EXPECT_FALSE(fs::exists(auth_file())) << c.expires_at;
      EXPECT_TRUE(log.contains(kAuthTarget, "INFO", "Auth: session expired, clearing")) << c.expires_at;
    } else {
      EXPECT_EQ(session, stored) << c.expires_at;
      EXPECT_TRUE(fs::exists(auth_file())) << c.expires_at;
    }
  }
}

TEST(AuthExpiry, ASessionExpiringNowIsStillValid) {
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  EXPECT_FALSE(auth::session_has_expired(format_rfc3339_utc(now), now));
  EXPECT_TRUE(auth::session_has_expired(format_rfc3339_utc(now - std::chrono::nanoseconds(1)), now));
  EXPECT_FALSE(auth::session_has_expired(format_rfc3339_utc(now + std::chrono::seconds(1)), now));
}

TEST_F(Auth, StoredProfilesAreReadStrictlyButImageIsOptional) {
  auto client = app.connect();
  Json no_image = stored_session("2999-01-01T00:00:00Z");
  no_image["user"].erase("image");
  write_text(auth_file(), no_image.dump());
  Json session = client->call_ok("auth_get_session");
  EXPECT_EQ(session["user"]["image"], nullptr);
  EXPECT_EQ(session["user"]["email"], "ada@example.com");

  Json no_email = stored_session("2999-01-01T00:00:00Z");
  no_email["user"].erase("email");
  write_text(auth_file(), no_email.dump());
  Json error = client->call_error("auth_get_session");
  EXPECT_EQ(error, Json({{"type", "IoError"}, {"message", "Failed to parse auth file: missing field `email`"}}));
  EXPECT_TRUE(fs::exists(auth_file()));  // a broken file is reported, not removed

  // The session token is the file's string `token` member, whatever else is wrong with the file.
  write_text(auth_file(), R"({"token": 42})");
  EXPECT_EQ(auth::read_session_token(app.ctx()).value(), std::nullopt);
  write_text(auth_file(), R"({"token": "only-a-token"})");
  EXPECT_EQ(auth::read_session_token(app.ctx()).value(), "only-a-token");
  write_text(auth_file(), "[1, 2]");
  EXPECT_EQ(auth::read_session_token(app.ctx()).value(), std::nullopt);
}

TEST_F(Auth, ABrokenFileNeverQuotesTheTokenInAMessage) {
  // A file cut off in the middle of its token: the parser's reason would normally quote what it read.
  write_text(auth_file(), R"({"token": "secret-token-part)");
  auto client = app.connect();
  Json error = client->call_error("auth_get_session");
  EXPECT_EQ(error["type"], "IoError");
  std::string message = error["message"].get<std::string>();
  EXPECT_TRUE(message.starts_with("Failed to parse auth file: ")) << message;
  EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  auto token = auth::read_session_token(app.ctx());
  ASSERT_FALSE(token.has_value());
  EXPECT_TRUE(token.error().starts_with("Failed to parse auth file: "));
  EXPECT_EQ(token.error().find("secret"), std::string::npos) << token.error();

  // A file holding nothing but the token: the record reader's reason would describe the string.
  write_text(auth_file(), R"("secret-token")");
  message = client->call_error("auth_get_session")["message"].get<std::string>();
  EXPECT_EQ(message, "Failed to parse auth file: invalid type: string, expected struct AuthState");

  // The same for an exchange answer cut off inside its token.
  service.set_rules(Json::array({{{"path", "/api/auth/desktop/exchange"}, {"status", 200},
                                  {"body", R"({"token": "secret-token-part)"}}}));
  Json exchange = client->call_error("auth_exchange_code", {{"code", "c"}});
  EXPECT_TRUE(exchange["message"].get<std::string>().starts_with("Failed to parse response: "));
  EXPECT_EQ(exchange["message"].get<std::string>().find("secret"), std::string::npos) << exchange;
}

TEST_F(Auth, UnreadableFilesAreIoErrors) {
  fs::create_directories(auth_file());  // a folder where the file should be
  auto session = auth::auth_get_session(app.ctx());
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().kind, AuthError::Kind::IoError);
  EXPECT_TRUE(session.error().message.starts_with("Failed to read auth file: ")) << session.error().message;
  auto token = auth::read_session_token(app.ctx());
  ASSERT_FALSE(token.has_value());
  EXPECT_TRUE(token.error().starts_with("Failed to read auth file: ")) << token.error();
  fs::create_directories(auth_file() / "child");  // a non-empty folder cannot be removed as a file
  auto out = auth::auth_sign_out(app.ctx());
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().message.starts_with("Failed to delete auth file: ")) << out.error().message;
}

TEST(AuthDataDir, TheExchangeCreatesMissingFoldersAndReportsOnesItCannot) {
  ServiceProcess service;
  testing::TempDir root("talven-auth-dir");
  TestApp fresh{[&](Settings& s) {
    s.app_data_dir = root / "not" / "yet" / "there";
    s.service_api_base = service.url();
  }};
  ASSERT_TRUE(auth::auth_exchange_code(fresh.ctx(), service.sign_in_code()).has_value());
  EXPECT_EQ(mode_of(root / "not" / "yet" / "there" / "auth.json"), 0600u);

  write_text(root / "a-file", "x");
  TestApp blocked{[&](Settings& s) {
    s.app_data_dir = root / "a-file" / "data";
    s.service_api_base = service.url();
  }};
  auto result = auth::auth_exchange_code(blocked.ctx(), service.sign_in_code());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AuthError::IoError("Failed to create directory: Not a directory (os error 20)"));
}

TEST(AuthWithoutDataDir, EveryCommandNamesTheMissingFolder) {
  TestApp app{[](Settings& s) { s.app_data_dir = std::unexpected(std::string("no home folder")); }};
  const std::string message = "Failed to get app data dir: no home folder";
  const AuthError expected = AuthError::IoError(message);
  EXPECT_EQ(auth::auth_get_session(app.ctx()).error(), expected);
  EXPECT_EQ(auth::auth_sign_out(app.ctx()).error(), expected);
  EXPECT_EQ(auth::read_session_token(app.ctx()).error(), message);
  ServiceProcess service;
  TestApp signed_in{[&](Settings& s) {
    s.app_data_dir = std::unexpected(std::string("no home folder"));
    s.service_api_base = service.url();
  }};
  EXPECT_EQ(auth::auth_exchange_code(signed_in.ctx(), service.sign_in_code()).error(), expected);
}

}  // namespace
}  // namespace talven
