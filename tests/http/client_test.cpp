#include <gtest/gtest.h>

#include "support/service_process.hpp"
#include "utils/http/client.hpp"
#include "utils/http/status.hpp"
#include "utils/http/text.hpp"
#include "utils/http/url.hpp"

namespace talven {
namespace {

using testing::ServiceProcess;

TEST(HttpStatus, StatusTextIsTheNumberAndTheStandardReasonPhrase) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},           {204, "204 No Content"},        {302, "302 Found"},
      {400, "400 Bad Request"},  {401, "401 Unauthorized"},      {404, "404 Not Found"},
      {409, "409 Conflict"},     {500, "500 Internal Server Error"}, {503, "503 Service Unavailable"},
      {599, "599"},  // no standard phrase
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http::status_text(status), text) << status;
}

TEST(HttpUrl, PathSegmentsAreEncodedSoTheyStayOneSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"ws-1_a.b~c", "ws-1_a.b~c"},
      {"team/alpha", "team%2Falpha"},
      {"a b", "a%20b"},
      {"x?y#z", "x%3Fy%23z"},
      {"100%", "100%25"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"..", "%2E%2E"},  // would otherwise be folded into the parent path
      {".", "%2E"},
      {"a..b", "a..b"},
      {"", ""},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(http::encode_path_segment(raw), encoded) << raw;
    EXPECT_EQ(http::percent_decode(encoded), raw) << encoded;
  }
  EXPECT_EQ(http::percent_decode("%zz%4"), "%zz%4");
}

TEST(HttpText, BodiesAreDecodedByTheirCharset) {
  EXPECT_EQ(http::charset_of("text/html; charset=UTF-8"), "utf-8");
  EXPECT_EQ(http::charset_of("text/plain;format=flowed; Charset=\"ISO-8859-1\""), "iso-8859-1");
  EXPECT_EQ(http::charset_of("application/json"), std::nullopt);
  EXPECT_EQ(http::decode_text("caf\xE9", "iso-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(http::decode_text("caf\xC3\xA9", std::nullopt), "caf\xC3\xA9");
  // Invalid UTF-8 (a lone continuation byte, a truncated sequence, an overlong form) is replaced.
  EXPECT_EQ(http::decode_text("a\x80z\xC3", "utf-8"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(http::decode_text("\xC0\xAF", std::nullopt), "\xEF\xBF\xBD\xEF\xBF\xBD");

  http::Response latin1{.status = 400, .headers = {{"content-type", "text/plain; charset=ISO-8859-1"}}, .body = "caf\xE9"};
  EXPECT_EQ(latin1.text(), "caf\xC3\xA9");
  http::Response broken{.status = 400, .headers = {}, .body = "half", .body_error = "connection reset"};
  EXPECT_EQ(broken.text(), "");  // a body that could not be read counts as empty
}

class HttpClient : public ::testing::Test {
 protected:
  ServiceProcess service{{.initial_state = Json{{"sessions", {testing::seeded_session("tok-1")}}}}};

  http::Request get(const std::string& path) {
    http::Request r;
    r.url = service.url() + path;
    return r;
  }
};

TEST_F(HttpClient, EveryStatusIsAnAnswerWithItsBodyAndHeaders) {
  service.set_rules(Json::array({{{"path", "/refused"}, {"status", 400}, {"body", "bad code"},
                                  {"headers", {{"X-Reason", "test"}}}}}));
  auto r = http::send(get("/refused"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 400);
  EXPECT_FALSE(r->is_success());
  EXPECT_EQ(r->status_line(), "400 Bad Request");
  EXPECT_EQ(r->text(), "bad code");
  EXPECT_EQ(r->header("X-REASON"), "test");
  EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(HttpClient, RequestsCarryMethodHeadersAndBodyAsGiven) {
  http::Request post = get("/echo");
  post.method = http::Method::Post;
  http::set_json_body(post, Json{{"machineId", "m-1"}});
  http::Request bare_post = get("/empty");
  bare_post.method = http::Method::Post;
  http::Request del = get("/gone");
  del.method = http::Method::Delete;
  http::set_bearer(del, "tok-1");
  for (const auto* r : {&post, &bare_post, &del}) ASSERT_TRUE(http::send(*r).has_value());

  Json log = service.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["contentType"], "application/json");
  EXPECT_EQ(log[0]["body"], R"({"machineId":"m-1"})");
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["body"], "");
  EXPECT_EQ(log[2]["method"], "DELETE");
  EXPECT_EQ(log[2]["user"], "user-1");  // the bearer token was recognised
}

TEST_F(HttpClient, AnEncodedIdArrivesAsOneSegment) {
  ASSERT_TRUE(http::send(get("/api/x/" + http::encode_path_segment("team/alpha?#") + "/start")).has_value());
  ASSERT_TRUE(http::send(get("/api/x/" + http::encode_path_segment("..") + "/start")).has_value());
  Json log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/api/x/team%2Falpha%3F%23/start");
  EXPECT_EQ(log[0]["query"], "");
  EXPECT_EQ(log[1]["path"], "/api/x/%2E%2E/start");
}

TEST_F(HttpClient, NoAnswerIsATransportError) {
  http::Request closed;
  closed.url = "http://127.0.0.1:9/";  // discard port: nothing listens there
  auto r = http::send(closed);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, http::TransportError::Kind::Connect);
  EXPECT_FALSE(r.error().message.empty());

  http::Request odd;
  odd.url = "file:///etc/passwd";
  auto f = http::send(odd);
  ASSERT_FALSE(f.has_value());  // only http and https are spoken
}

TEST_F(HttpClient, ATimeOutEndsASlowAnswer) {
  service.set_rules(Json::array({{{"path", "/slow"}, {"delayMs", 3000}}}));
  http::Request slow = get("/slow");
  slow.timeout = std::chrono::milliseconds(200);
  auto r = http::send(slow);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, http::TransportError::Kind::Timeout);
}

TEST_F(HttpClient, ABodySinkReceivesTheBytesAndCanStopTheTransfer) {
  std::string page = http::send(get("/auth/desktop-login")).value().body;
  ASSERT_NE(page.find("Continue"), std::string::npos);

  std::string streamed;
  std::uint64_t last_progress = 0;
  http::Request r = get("/auth/desktop-login");
  r.body_sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    return true;
  };
  r.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
    last_progress = received;
    return true;
  };
  auto sunk = http::send(r);
  ASSERT_TRUE(sunk.has_value());
  EXPECT_EQ(sunk->status, 200);
  EXPECT_TRUE(sunk->body.empty());
  EXPECT_EQ(streamed, page);
  EXPECT_EQ(last_progress, page.size());

  r.body_sink = [](std::string_view) { return false; };
  auto stopped = http::send(r);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, http::TransportError::Kind::Aborted);

  r.body_sink = {};
  r.on_progress = [](std::uint64_t, std::optional<std::uint64_t>) { return false; };
  auto cancelled = http::send(r);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, http::TransportError::Kind::Aborted);
}

TEST_F(HttpClient, RedirectsAreFollowedButCredentialsStayWithTheirHost) {
  const std::string other_host = "http://localhost:" + std::to_string(service.port());
  service.set_rules(Json::array({
      {{"path", "/same"}, {"status", 302}, {"headers", {{"Location", "/auth/desktop-login"}}}},
      {{"path", "/elsewhere"}, {"status", 307}, {"headers", {{"Location", other_host + "/landing"}}}},
      {{"path", "/landing"}, {"status", 200}, {"body", "landed"}},
  }));
  auto same = http::send(get("/same"));
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->status, 200);
  EXPECT_NE(same->body.find("Continue"), std::string::npos);
  EXPECT_EQ(same->header("location"), std::nullopt);  // the headers are the final answer's

  http::Request away = get("/elsewhere");
  http::set_bearer(away, "tok-1");
  auto moved = http::send(away);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->text(), "landed");
  Json log = service.requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2]["user"], "user-1");
  EXPECT_EQ(log[3]["path"], "/landing");
  EXPECT_EQ(log[3]["user"], nullptr);  // the bearer token did not follow to another host

  http::Request manual = get("/same");
  manual.max_redirects = 0;
  auto not_followed = http::send(manual);
  ASSERT_TRUE(not_followed.has_value());
  EXPECT_EQ(not_followed->status, 302);
  EXPECT_EQ(not_followed->header("location"), "/auth/desktop-login");
}

}  // namespace
}  // namespace talven
