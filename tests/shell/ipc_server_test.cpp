#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bindings/handlers.hpp"
#include "commands/projects/store.hpp"
#include "support/ipc_client.hpp"
#include "support/test_app.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

TEST(IpcServer, ShellRejectionsArePlainTextAndTouchNothing) {
  TestApp app;
  auto client = app.connect();
  EXPECT_EQ(client->call_error("no_such_command"), "command `no_such_command` not found");
  // The wrong key: rejected before the command runs.
  EXPECT_EQ(client->call_error("delete_project", {{"projectId", "x"}}),
            "invalid args `id` for command `delete_project`: command delete_project missing required key id");
  EXPECT_EQ(client->call_error("create_pty", {{"projectId", "p"}, {"projectPath", "/"}, {"rows", "24"}, {"cols", 80}}),
            "invalid args `rows` for command `create_pty`: invalid type: string \"24\", expected u16");
  EXPECT_EQ(client->call_error("create_project", {{"name", "x"}, {"template", "copilot"}}),
            "invalid args `template` for command `create_project`: unknown variant `copilot`, expected one of "
            "`claude`, `codex`, `gemini`");
  EXPECT_EQ(client->call_error("write_pty", {{"ptyId", "p"}, {"data", {1, 256}}}),
            "invalid args `data` for command `write_pty`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(client->call_error("save_preferences", {{"preferences", {{"language", "en"}}}}),
            "invalid args `preferences` for command `save_preferences`: missing field `theme`");
  EXPECT_TRUE(client->call_error("list_projects", Json::array()).is_string());
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "projects.json"));
}

TEST(IpcServer, EveryCommandNameIsRegisteredOnce) {
  auto table = bindings::command_table();
  ASSERT_EQ(table.size(), 50u);
  std::set<std::string_view> names;
  int ui_thread = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    if (c.run_on == bindings::RunOn::UiThread) ++ui_thread;
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_EQ(ui_thread, 4);
  for (auto n : {"quit_app", "auth_sign_in", "auth_get_session", "auth_sign_out"}) {
    EXPECT_EQ(bindings::find_command(table, n)->run_on, bindings::RunOn::UiThread) << n;
  }
}

TEST(IpcServer, CallsAnswerByIdAndMalformedFramesAreRejected) {
  TestApp app;
  auto client = app.connect();
  Json reply = client->call("list_projects");
  EXPECT_EQ(reply.size(), 2u);
  EXPECT_TRUE(reply.contains("id"));
  EXPECT_EQ(reply["ok"], Json::array());
  client->send_raw("not json");
  client->send_raw(R"({"id": 99})");
  client->send_raw(std::string(100, '[') + std::string(100, ']'));
  ASSERT_TRUE(client->wait_reply(99, 5s).has_value());
  EXPECT_TRUE(testing::eventually([&] { return client->unmatched_replies().size() >= 2; }, 5s));
  // The connection survives bad frames, and each of the two unreadable ones was answered once.
  EXPECT_EQ(client->call_ok("list_projects"), Json::array());
  EXPECT_EQ(client->unmatched_replies().size(), 2u);
}

TEST(IpcServer, EventsReachEveryClientInEmissionOrder) {
  TestApp app;
  auto a = app.connect();
  auto b = app.connect();  // subscribed before the handshake is answered
  constexpr int kCount = 2000;
  std::thread emitter([&] {
    for (int i = 0; i < kCount; ++i) app.ctx().emit("seq", i);
  });
  emitter.join();
  ASSERT_TRUE(a->wait_event_count("seq", kCount, 20s));
  ASSERT_TRUE(b->wait_event_count("seq", kCount, 20s));
  for (auto* client : {a.get(), b.get()}) {
    auto seq = client->events("seq");
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(seq[i], i);
  }
}

// The agent's output lines reach a page (binary=1) as line frames and every other client as JSON events,
// each with the line unchanged, whatever it holds.
TEST(IpcServer, LineEventsReachBinaryClientsAsLineFrames) {
  TestApp app;
  auto json_client = app.connect();
  testing::IpcClient page(app.port(), app.token(), true);
  const std::vector<std::string> lines = {
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"quote \" backslash \\ tab \t"}]}})",
      "  leading spaces, Ã©â and an emoji ð",
      std::string(300'000, 'x'),  // a long turn's line: bigger than any header length field
  };
  for (const auto& line : lines) app.ctx().emit("chat-event-s1", Json{{"session_id", "s1"}, {"line", line}});
  // Not line events, or no text `line` to carry: the JSON event serves every client.
  app.ctx().emit("chat-error-s1", Json{{"session_id", "s1"}, {"line", "on stderr"}});
  app.ctx().emit("chat-event-s2", Json{{"session_id", "s2"}, {"line", 7}});
  app.ctx().emit("chat-done-s1", Json{{"session_id", "s1"}, {"exit_code", 0}});

  for (auto* client : {json_client.get(), &page}) {
    ASSERT_TRUE(client->wait_event("chat-done-s1", 20s).has_value());
    auto got = client->events("chat-event-s1");
    ASSERT_EQ(got.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(got[i], (Json{{"session_id", "s1"}, {"line", lines[i]}})) << "line " << i;
    }
    EXPECT_EQ(client->events("chat-error-s1"), (std::vector<Json>{Json{{"session_id", "s1"}, {"line", "on stderr"}}}));
    EXPECT_EQ(client->events("chat-event-s2"), (std::vector<Json>{Json{{"session_id", "s2"}, {"line", 7}}}));
  }
  EXPECT_EQ(page.line_frames("chat-event-s1"), lines.size());
  EXPECT_EQ(page.line_frames("chat-event-s2"), 0u);
  EXPECT_EQ(page.malformed_binary_frames(), 0u);
  EXPECT_EQ(json_client->line_frames("chat-event-s1"), 0u);
}

TEST(IpcServer, HandshakeRules) {
  TestApp app;
  std::string good = "/ipc?token=" + app.token();
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), good), 101);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), good, "http://127.0.0.1:" + std::to_string(app.port())), 101);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), "/ipc"), 401);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), "/ipc?token=wrong"), 401);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), good, "http://evil.example"), 403);
  EXPECT_EQ(testing::websocket_handshake_status(app.port(), good, std::nullopt,
                                                "evil.example:" + std::to_string(app.port())),
            403);
}

TEST(IpcServer, PostRouteRules) {
  TestApp app;
  auto port = app.port();
  const std::string bearer = "Bearer " + app.token();
  using H = std::vector<std::pair<std::string, std::string>>;
  auto post = [&](const H& headers, const std::string& body = "{}", const std::string& target = "/ipc/list_projects",
                  std::optional<std::string> host = {}) {
    return testing::http_request(port, "POST", target, headers, body, host);
  };
  EXPECT_EQ(post({{"Content-Type", "application/json"}}).status, 401);
  EXPECT_EQ(post({{"Authorization", "Bearer nope"}, {"Content-Type", "application/json"}}).status, 401);
  EXPECT_EQ(post({{"Authorization", bearer}, {"Content-Type", "text/plain"}}).status, 415);
  EXPECT_EQ(post({{"Authorization", bearer}, {"Content-Type", "application/x-www-form-urlencoded"}}).status, 415);
  EXPECT_EQ(post({{"Authorization", bearer}, {"Content-Type", "application/json"}, {"Origin", "http://evil.example"}}).status, 403);
  EXPECT_EQ(post({{"Authorization", bearer}, {"Content-Type", "application/json"}}, "{}", "/ipc/list_projects", "evil:1").status, 403);
  auto ok = post({{"Authorization", bearer}, {"Content-Type", "application/json"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers.count("set-cookie"), 0u);
  auto unknown = post({{"Authorization", bearer}, {"Content-Type", "application/json"}}, "{}", "/ipc/nope");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, R"({"error":"command `nope` not found"})");
  auto bad_json = post({{"Authorization", bearer}, {"Content-Type", "application/json"}}, "{");
  EXPECT_EQ(bad_json.status, 400);
  auto deep = post({{"Authorization", bearer}, {"Content-Type", "application/json"}}, std::string(200, '['));
  EXPECT_EQ(deep.status, 400);
  EXPECT_EQ(testing::http_request(port, "GET", "/ipc/list_projects", {{"Authorization", bearer}}).status, 405);
  auto huge = post({{"Authorization", bearer}, {"Content-Type", "application/json"}},
                   "\"" + std::string((64u << 20) + 10, 'x') + "\"");
  EXPECT_TRUE(huge.status == 413 || huge.status == 0) << huge.status;
}

TEST(IpcServer, ServesThePageWithoutTokenAndWithItsPolicy) {
  TestApp app;
  auto page = testing::http_request(app.port(), "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("id=\"root\""), std::string::npos);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.headers["content-security-policy"].find("frame-src http://localhost:*"), std::string::npos);
  EXPECT_EQ(testing::http_request(app.port(), "GET", "/index.html").body, page.body);
  EXPECT_EQ(testing::http_request(app.port(), "GET", "/nothing-here.js").status, 404);
  EXPECT_EQ(testing::http_request(app.port(), "GET", "/", {}, {}, "attacker.example").status, 403);
  EXPECT_EQ(testing::http_request(app.port(), "GET", "/../etc/passwd").status, 400);
}

// Commands overlap: two slow runtime commands run at once, and a fast one is not held up behind them.
std::atomic<int> g_running{0};
std::atomic<int> g_max_running{0};

bindings::Reply slow(AppContext&, const bindings::Args&) {
  int now = ++g_running;
  int prev = g_max_running.load();
  while (now > prev && !g_max_running.compare_exchange_weak(prev, now)) {
  }
  std::this_thread::sleep_for(1500ms);
  --g_running;
  return Json("slow");
}
bindings::Reply fast(AppContext&, const bindings::Args&) { return Json("fast"); }
bindings::Reply thread_name(AppContext&, const bindings::Args&) {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return Json(id.str());
}

TEST(IpcServer, CommandsRunConcurrentlyAndUiCommandsShareOneThread) {
  static const std::array<bindings::CommandSpec, 4> table{{
      {"slow", bindings::RunOn::Runtime, {}, slow},
      {"fast", bindings::RunOn::Runtime, {}, fast},
      {"ui_a", bindings::RunOn::UiThread, {}, thread_name},
      {"ui_b", bindings::RunOn::UiThread, {}, thread_name},
  }};
  TestApp app({}, table);
  auto client = app.connect();
  auto s1 = client->send_call("slow");
  auto s2 = client->send_call("slow");
  auto f = client->send_call("fast");
  auto fast_reply = client->wait_reply(f, 1000ms);
  ASSERT_TRUE(fast_reply.has_value()) << "a fast command waited behind slow ones";
  EXPECT_EQ((*fast_reply)["ok"], "fast");
  ASSERT_TRUE(client->wait_reply(s1, 10s).has_value());
  ASSERT_TRUE(client->wait_reply(s2, 10s).has_value());
  EXPECT_EQ(g_max_running.load(), 2);
  EXPECT_EQ(client->call_ok("ui_a"), client->call_ok("ui_b"));
}

}  // namespace
}  // namespace talven
