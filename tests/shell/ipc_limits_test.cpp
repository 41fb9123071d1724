// The IPC server under hostile or greedy clients: limits come before work. Small limits here (the
// light setting); scripts/abuse.sh drives the real executable with the full-size attacks and prints
// memory, threads and stalls.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bindings/dispatch.hpp"
#include "lib/context.hpp"
#include "lib/settings.hpp"
#include "shell/events.hpp"
#include "shell/ipc/server.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"
#include "support/ipc_client.hpp"
#include "support/temp_dir.hpp"
#include "types/ids.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A command that holds its call until the test opens the gate, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running = 0;
  int max_running = 0;
};
Gate g_gate;

void reset_gate() {
  std::lock_guard lock(g_gate.mutex);
  g_gate.open = false;
  g_gate.running = 0;
  g_gate.max_running = 0;
}

bindings::Reply held(AppContext&, const bindings::Args&) {
  std::unique_lock lock(g_gate.mutex);
  g_gate.max_running = std::max(g_gate.max_running, ++g_gate.running);
  g_gate.changed.notify_all();
  g_gate.changed.wait(lock, [] { return g_gate.open; });
  --g_gate.running;
  return Json("held");
}
bindings::Reply echo(AppContext&, const bindings::Args&) { return Json("echo"); }
// Answers after a short pause, counting its starts: its answers land while the server stops.
std::atomic<int> g_brief_started{0};
bindings::Reply brief(AppContext&, const bindings::Args& args) {
  ++g_brief_started;
  std::this_thread::sleep_for(std::chrono::microseconds(args.u16("us")));
  return Json("brief");
}

const std::array<bindings::CommandSpec, 3> kTable{{
    {"held", bindings::RunOn::Runtime, {}, held},
    {"echo", bindings::RunOn::Runtime, {}, echo},
    {"brief", bindings::RunOn::Runtime, {}, brief},
}};

// The server with the test's limits, the commands above, and a temporary AppDataDir.
class LimitedServer {
 public:
  explicit LimitedServer(shell::ipc::ServerOptions options) : root_("talven-limits"), token_(new_random_hex_token()) {
    fs::create_directories(root_ / "data");
    ctx_ = std::make_unique<AppContext>(Settings::for_data_dir(root_ / "data"), events_);
    dispatcher_ = std::make_unique<bindings::Dispatcher>(*ctx_, kTable, ui_, pool_, plugins_);
    options.token = token_;
    server_ = std::make_unique<shell::ipc::Server>(std::move(options), *dispatcher_, events_);
    if (auto started = server_->start(); !started) throw std::runtime_error(started.error());
  }
  ~LimitedServer() {
    {
      std::lock_guard lock(g_gate.mutex);
      g_gate.open = true;
    }
    g_gate.changed.notify_all();
    server_->stop();
    pool_.shutdown();
  }
  [[nodiscard]] std::uint16_t port() const { return server_->port(); }
  [[nodiscard]] const std::string& token() const { return token_; }
  void emit(std::string_view name) { events_.emit(name, nullptr); }
  [[nodiscard]] std::unique_ptr<testing::IpcClient> connect() const {
    return std::make_unique<testing::IpcClient>(port(), token_);
  }

 private:
  testing::TempDir root_;
  std::string token_;
  EventHub events_;
  std::unique_ptr<AppContext> ctx_;
  runtime::TaskPool pool_;
  DedicatedUiThread ui_;
  shell::PluginRegistry plugins_;
  std::unique_ptr<bindings::Dispatcher> dispatcher_;
  std::unique_ptr<shell::ipc::Server> server_;
};

// A plain TCP connection to the server, for what a browser or a script can send that a proper client
// would not (a head without its body, nothing at all).
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view text) const {
    while (!text.empty()) {
      auto n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // What arrives until the server closes, or until `timeout` passes (then `timed_out` is set).
  struct Received {
    std::string text;
    bool closed = false;
    bool timed_out = false;
  };
  [[nodiscard]] Received receive(std::chrono::milliseconds timeout, std::size_t enough = SIZE_MAX) const {
    timeval tv{.tv_sec = static_cast<time_t>(timeout.count() / 1000),
               .tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Received r;
    std::array<char, 4096> buffer{};
    while (r.text.size() < enough) {
      auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) {
        r.closed = true;
        break;
      }
      if (n < 0) {
        r.timed_out = true;
        break;
      }
      r.text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return r;
  }

 private:
  int fd_;
};

// One WebSocket connection pipelining calls is held at its own limit, the limit over all connections
// refuses with a clear reason, and every held call is answered once the gate opens.
TEST(IpcLimits, CallsInFlightAreBoundedPerConnectionAndOverall) {
  reset_gate();
  LimitedServer server({.max_calls_per_connection = 3, .max_calls_in_flight = 5});
  auto greedy = server.connect();
  std::vector<std::int64_t> greedy_ids;
  for (int i = 0; i < 12; ++i) greedy_ids.push_back(greedy->send_call("held"));
  auto running = [](int n) {
    return [n] {
      std::lock_guard lock(g_gate.mutex);
      return g_gate.running == n;
    };
  };
  ASSERT_TRUE(eventually(running(3)));

  // The greedy connection waits at 3; another client still gets the 2 slots left, then a clear refusal.
  auto other = server.connect();
  auto first = other->send_call("held");
  auto second = other->send_call("held");
  auto refused = other->call("echo");
  EXPECT_EQ(refused["error"], "call rejected: the server is busy (5 calls in flight); try again when one has finished");
  ASSERT_TRUE(eventually(running(5)));
  {
    std::lock_guard lock(g_gate.mutex);
    EXPECT_EQ(g_gate.max_running, 5);
    g_gate.open = true;
  }
  g_gate.changed.notify_all();
  for (auto id : greedy_ids) {
    auto reply = greedy->wait_reply(id, 20s);
    ASSERT_TRUE(reply.has_value()) << id;
    EXPECT_EQ((*reply)["ok"], "held");
  }
  EXPECT_EQ((*other->wait_reply(first, 20s))["ok"], "held");
  EXPECT_EQ((*other->wait_reply(second, 20s))["ok"], "held");
  EXPECT_EQ(other->call_ok("echo"), "echo");
  std::lock_guard lock(g_gate.mutex);
  EXPECT_LE(g_gate.max_running, 5);
}

// What a request expands to is bounded, not only its bytes: too many values or too deep a nesting is
// refused on both routes, and the connection carries on.
TEST(IpcLimits, RequestsMayNotExpandBeyondTheirBounds) {
  LimitedServer server({.max_json_depth = 16, .max_json_elements = 1000});
  auto client = server.connect();
  std::string many = "[";
  for (int i = 0; i < 2000; ++i) many += i == 0 ? "{}" : ",{}";
  many += "]";
  struct Case {
    std::string args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {many, "more than 1000 values in one request"},
      {std::string(40, '[') + std::string(40, ']'), "JSON nested too deeply"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Refused before its id is known: the answer carries a null id.
    client->send_raw(R"({"id": 1, "cmd": "echo", "args": )" + c.args + "}");
    ASSERT_TRUE(eventually([&] { return client->unmatched_replies().size() == i + 1; }));
    EXPECT_EQ(client->unmatched_replies().back()["error"], "call rejected: " + c.reason);
    auto post = testing::http_request(server.port(), "POST", "/ipc/echo",
                                      {{"Authorization", "Bearer " + server.token()}, {"Content-Type", "application/json"}},
                                      c.args);
    EXPECT_EQ(post.status, 400);
    EXPECT_EQ(post.body, dump_compact(Json{{"error", "request body " + c.reason}}));
  }
  // Within the bounds: accepted.
  EXPECT_EQ(client->call_ok("echo", {{"nested", Json::array({Json::object(), Json::array()})}}), "echo");
}

// Host, Origin, token, method and type are judged on the head: a refused request is answered without
// waiting for (or reading) the body it announces.
TEST(IpcLimits, RequestsAreRefusedFromTheirHeadBeforeTheBody) {
  LimitedServer server({.max_message_bytes = 1u << 20});
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string bearer = "Authorization: Bearer " + server.token() + "\r\n";
  struct Case {
    std::string head;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"POST /ipc/echo HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n", "401"},
      {"POST /ipc/echo HTTP/1.1\r\nHost: evil.example\r\n" + bearer + "Content-Type: application/json\r\n", "403"},
      {"POST /ipc/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://evil.example\r\n" + bearer +
           "Content-Type: application/json\r\n",
       "403"},
      {"POST /ipc/echo HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + "Content-Type: text/plain\r\n", "415"},
      {"POST /index.html HTTP/1.1\r\nHost: " + host + "\r\n", "405"},
      {"GET /index.html HTTP/1.1\r\nHost: " + host + "\r\n", "400"},
      // Authorised, but announcing more than a request may carry.
      {"POST /ipc/echo HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + "Content-Type: application/json\r\n", "413"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const bool oversized = i + 1 == cases.size();
    RawConnection c(server.port());
    c.send(cases[i].head + "Content-Length: " + (oversized ? "60000000" : "900000") + "\r\n\r\n");
    auto r = c.receive(15s, 12);
    EXPECT_FALSE(r.timed_out) << cases[i].head << "waited for the body";
    EXPECT_EQ(r.text.substr(0, 12), "HTTP/1.1 " + cases[i].status) << cases[i].head;
  }
  // The same head, authorised and within the limit, does read its body and runs.
  RawConnection ok(server.port());
  ok.send("POST /ipc/echo HTTP/1.1\r\nHost: " + host + "\r\n" + bearer +
          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  auto r = ok.receive(15s, 12);
  EXPECT_EQ(r.text.substr(0, 12), "HTTP/1.1 200");
}

// A connection that presents no request head in time is closed; connections beyond the cap are closed
// at once, and a slot freed is usable again.
TEST(IpcLimits, SilentConnectionsAreClosedAndConnectionsCapped) {
  {
    LimitedServer server({.head_timeout = 300ms});
    RawConnection silent(server.port());
    auto r = silent.receive(15s);
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(r.timed_out) << "a silent connection was kept open";
  }
  LimitedServer server({.max_connections = 3, .head_timeout = 60s});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
  // Accepted in order: once the third is counted, a fourth is closed unanswered.
  ASSERT_TRUE(eventually([&] {
    RawConnection extra(server.port());
    return extra.receive(2s).closed;
  }));
  for (auto& h : held) EXPECT_TRUE(h->receive(50ms).timed_out);  // still open
  held.pop_back();
  const std::string get = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  EXPECT_TRUE(eventually([&] {
    RawConnection next(server.port());
    try {
      next.send(get);
    } catch (const std::runtime_error&) {
      return false;
    }
    return next.receive(5s, 12).text.starts_with("HTTP/1.1 200");
  }));
}

// A page that only listens is pinged and stays connected past the idle time.
TEST(IpcLimits, AListeningPageIsPingedAndNeverDropped) {
  namespace beast = boost::beast;
  namespace net = boost::asio;
  LimitedServer server({.ws_idle_timeout = 600ms});
  net::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()));
  ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/ipc?token=" + server.token());
  std::atomic<int> pings{0};
  ws.control_callback([&](beast::websocket::frame_type kind, beast::string_view) {
    if (kind == beast::websocket::frame_type::ping) ++pings;
  });
  // Only reading (which answers pings, as browsers do), never sending, for five idle periods.
  std::atomic<bool> dropped{false};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!stop.load()) {
      ws.read(buffer, ec);  // returns on a data frame; pings are answered inside
      buffer.consume(buffer.size());
      if (ec) {
        dropped = true;
        break;
      }
    }
  });
  const bool pinged = eventually([&] { return pings.load() >= 5 || dropped.load(); }, 30s);
  EXPECT_TRUE(pinged);
  EXPECT_FALSE(dropped.load()) << "the server dropped a listening client after " << pings.load() << " pings";
  // An event ends the reader's last read.
  stop = true;
  server.emit("bye");
  reader.join();
}

// A command's answer can drop the last reference to its connection on a command thread at any moment,
// also while the server stops and tears its sockets down: that must neither crash nor free twice.
TEST(IpcLimits, StoppingWhileCommandsAnswerFreesEachConnectionOnce) {
  for (int round = 0; round < 40; ++round) {
    g_brief_started = 0;
    auto server = std::make_unique<LimitedServer>(shell::ipc::ServerOptions{});
    const std::string head = "POST /ipc/brief HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                             "\r\nAuthorization: Bearer " + server->token() +
                             "\r\nContent-Type: application/json\r\nContent-Length: ";
    // Idle connections give the teardown more sockets to go through while the answers land.
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 60; ++i) clients.push_back(std::make_unique<RawConnection>(server->port()));
    for (int i = 0; i < 24; ++i) {
      clients.push_back(std::make_unique<RawConnection>(server->port()));
      const std::string body = R"({"us":)" + std::to_string(i * 60 + round % 7 * 20) + "}";
      clients.back()->send(head + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    ASSERT_TRUE(eventually([] { return g_brief_started.load() > 0; }));
    if (round % 2 == 1) clients.clear();  // half the rounds, the clients are gone first
    server.reset();
  }
}

}  // namespace
}  // namespace talven
