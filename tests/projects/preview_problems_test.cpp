// The preview's problems: what parse_server_log makes of a dev server's log, and, with two real
// template servers built by Debian's Go and the real executable, a page's report reaching
// get_preview_problems, a broken build's compiler errors, and several servers running at once that
// deleting and quitting still stop.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "commands/projects/preview_problems.hpp"
#include "project_helpers.hpp"
#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/wait.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using projects::parse_server_log;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr auto kStartDeadline = 120s;

PreviewProblem build(std::string file, std::uint32_t line, std::optional<std::uint32_t> column, std::string message,
                     std::uint64_t offset) {
  return {.kind = "build", .message = std::move(message), .file = std::move(file), .line = line, .column = column,
          .offset = offset};
}

// Compared as JSON, so a difference reads as text.
Json as_json(const std::vector<PreviewProblem>& problems) {
  Json out = Json::array();
  for (const auto& p : problems) out.push_back(to_json(p));
  return out;
}

TEST(ServerLogProblems, ReadsTheLatestBuildsErrorsAndThePagesReports) {
  struct Case {
    const char* what;
    std::string log;
    std::vector<PreviewProblem> problems;
    std::vector<std::string> tail;
  };
  const std::string report = R"(12:00:01 talven-preview {"kind":"exception","message":"boom","file":"http://localhost:3100/","line":57,"column":13,"url":"http://localhost:3100/"})";
  const std::vector<Case> cases = {
      {"a clean log", "12:00:00 listening on http://127.0.0.1:3100\n", {}, {"12:00:00 listening on http://127.0.0.1:3100"}},
      {"compiler errors of go run, with and without a column",
       "# app\n./routes.go:12:2: undefined: nope\nmain.go:7: syntax error\n",
       {build("routes.go", 12, 2, "undefined: nope", 6), build("main.go", 7, std::nullopt, "syntax error", 40)},
       {"# app", "./routes.go:12:2: undefined: nope", "main.go:7: syntax error"}},
      {"a later build starts afresh; air's colours are dropped",
       "building...\n./a.go:1:1: old\n\x1b[31mbuilding...\x1b[0m\n\x1b[31m./b.go:2:3: new\x1b[0m\n",
       {build("b.go", 2, 3, "new", 49)},
       {"building...", "./a.go:1:1: old", "building...", "./b.go:2:3: new"}},
      {"a page report, kept out of the tail", "GET / 200\n" + report + "\n",
       {{.kind = "exception", .message = "boom", .file = "http://localhost:3100/", .line = 57, .column = 13,
         .url = "http://localhost:3100/", .offset = 10}},
       {"GET / 200"}},
      {"a page cannot pass itself off as the build, and broken reports are skipped",
       "talven-preview {\"kind\":\"build\",\"message\":\"fake\"}\ntalven-preview {\"kind\":\"console\"}\ntalven-preview {nope\n",
       {}, {}},
      {"escape sequences and control characters in a report are removed",
       "talven-preview {\"kind\":\"console\",\"message\":\"a\\u001b[2Jb\\r\\nc\"}\n",
       {{.kind = "console", .message = "abc", .offset = 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewProblems got = parse_server_log(c.log, 0);
    EXPECT_EQ(as_json(got.problems), as_json(c.problems));
    EXPECT_EQ(got.log_tail, c.tail);
    EXPECT_EQ(got.log_size, c.log.size());
  }
  // Offsets count from where the text starts in the file.
  EXPECT_EQ(parse_server_log("x.go:1:1: e\n", 5000).problems.at(0).offset, 5000u);
}

// One request to 127.0.0.1:<port>; the status code, or 0 when nothing answered.
int post_report(std::uint16_t port, const std::string& origin, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string request = "POST /_talven/problem HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                              "\r\nOrigin: " + origin + "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

TEST(PreviewProblems, ThePagesReportsAndBuildErrorsReachTheAppAndEveryServerStopsWithDeleteAndQuit) {
  TempDir tmp;
  const fs::path resources = testing::make_template(tmp, [](const fs::path& d) { fs::remove(d / ".air.toml"); });
  const fs::path data = tmp / "data";
  if (!testing::install_system_go(data)) GTEST_SKIP() << "Debian's golang-go is not installed";
  const std::uint16_t first_port = testing::seed_registry_with_free_port(data);
  testing::ServeProcess app({.data_dir = data,
                             .env = {{"TALVEN_RESOURCE_DIR", resources.string()},
                                     {"GOPROXY", "off"},
                                     {"GOCACHE", (tmp / "gocache").string()},
                                     {"HOME", (tmp / "home").string()}}});
  testing::IpcClient client(app.port(), app.token());

  // Switching projects with the preference on leaves servers running; the backend keeps the choice.
  Json prefs = client.call_ok("update_preferences", {{"patch", {{"keep_servers_running", true}}}});
  EXPECT_EQ(prefs["keep_servers_running"], true);
  EXPECT_EQ(client.call_ok("load_preferences")["keep_servers_running"], true);

  Json shop = client.call_ok("create_project", {{"name", "Shop"}, {"template", "claude"}});
  Json blog = client.call_ok("create_project", {{"name", "Blog"}, {"template", "codex"}});
  const auto shop_port = shop["port"].get<std::uint16_t>();
  const auto blog_port = blog["port"].get<std::uint16_t>();
  ASSERT_EQ(shop_port, first_port);
  const fs::path shop_dir = data / "projects" / "shop";
  const fs::path blog_dir = data / "projects" / "blog";
  // The blog does not compile.
  write_text(blog_dir / "broken.go", "package main\n\nfunc broken() { undefinedThing() }\n");

  client.call_ok("start_go_server", {{"id", shop["id"]}});
  client.call_ok("start_go_server", {{"id", blog["id"]}});
  ASSERT_TRUE(testing::wait_until_serving(shop_port, kStartDeadline)) << read_text(shop_dir / "server.log");
  EXPECT_EQ(client.call_ok("get_preview_problems", {{"id", shop["id"]}})["problems"], Json::array());

  // The page carries the reporting script; a report from it is listed, one from another site is not.
  auto page = testing::http_get(shop_port, "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->body.find(R"(<head><script src="/_talven/preview.js"></script>)"), std::string::npos) << page->body;
  const std::string origin = "http://localhost:" + std::to_string(shop_port);
  EXPECT_EQ(post_report(shop_port, "http://evil.test", R"({"kind":"console","message":"made up"})"), 403);
  ASSERT_EQ(post_report(shop_port, origin, R"({"kind":"exception","message":"Uncaught TypeError: x is undefined","file":")" +
                                                origin + R"(/static/app.js","line":4,"column":9,"url":")" + origin + R"(/"})"),
            204);
  Json shop_problems = client.call_ok("get_preview_problems", {{"id", shop["id"]}});
  ASSERT_EQ(shop_problems["problems"].size(), 1u) << shop_problems;
  const Json& p = shop_problems["problems"][0];
  EXPECT_EQ(p["kind"], "exception");
  EXPECT_EQ(p["message"], "Uncaught TypeError: x is undefined");
  EXPECT_EQ(p["file"], origin + "/static/app.js");
  EXPECT_EQ(p["line"], 4);
  EXPECT_EQ(p["column"], 9);
  EXPECT_EQ(shop_problems["log_size"], fs::file_size(shop_dir / "server.log"));

  // The blog's compiler error, with its file and line, once `go run` has given up.
  Json blog_problems;
  ASSERT_TRUE(testing::eventually(
      [&] {
        blog_problems = client.call_ok("get_preview_problems", {{"id", blog["id"]}});
        return !blog_problems["problems"].empty();
      },
      kStartDeadline))
      << read_text(blog_dir / "server.log");
  EXPECT_EQ(blog_problems["problems"][0]["kind"], "build");
  EXPECT_EQ(blog_problems["problems"][0]["file"], "broken.go");
  EXPECT_EQ(blog_problems["problems"][0]["line"], 3);
  EXPECT_NE(blog_problems["problems"][0]["message"].get<std::string>().find("undefinedThing"), std::string::npos);
  EXPECT_EQ(client.call_error("get_preview_problems", {{"id", "missing"}}),
            (Json{{"type", "NotFound"}, {"message", "Project missing not found"}}));

  // Blog fixed and running beside the shop; deleting it stops its server and leaves the shop's alone.
  fs::remove(blog_dir / "broken.go");
  client.call_ok("start_go_server", {{"id", blog["id"]}});
  ASSERT_TRUE(testing::wait_until_serving(blog_port, kStartDeadline)) << read_text(blog_dir / "server.log");
  client.call_ok("delete_project", {{"id", blog["id"]}});
  EXPECT_TRUE(testing::wait_until_port_free(blog_port, 10s));
  EXPECT_TRUE(testing::http_get(shop_port, "/").has_value());

  // Quitting stops the rest.
  client.send_call("quit_app");
  EXPECT_EQ(app.wait_exit(30s), 0) << app.output();
  EXPECT_TRUE(testing::wait_until_port_free(shop_port, 10s));
}

}  // namespace
}  // namespace talven
