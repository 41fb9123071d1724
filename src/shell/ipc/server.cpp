// The only translation unit that includes Boost.Beast's server side: it is heavy to compile.
//
// Limits come before work. Network threads only move bytes: a request head is checked (Host, Origin,
// token, route) before its body is read; parsing and commands run on a task pool; a WebSocket is read no
// further while its calls are at their limit; connections are capped and must present an authenticated
// request head within seconds; accept errors (out of descriptors) are retried after a growing pause
// instead of at once.
#include "shell/ipc/server.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bindings/dispatch.hpp"
#include "shell/assets.hpp"
#include "shell/byte_streams.hpp"
#include "shell/events.hpp"
#include "shell/ipc/call_frame.hpp"
#include "shell/ipc/request_rules.hpp"
#include "types/json.hpp"
#include "utils/platform/memory.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven::shell::ipc {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using namespace std::chrono_literals;

class WsSession;

// An io_context whose handlers can be discarded once its threads have stopped (see Server::stop).
struct IoContext : net::io_context {
  using net::io_context::shutdown;
};

// After this many bytes of requests and large replies, the allocator's free pages are handed back to
// the system once no call is running.
constexpr std::size_t kReleaseMemoryAfterBytes = 16u << 20;
// The rest of a refused request's body is read (and dropped) for at most this long before the socket is
// closed, so the refusal is not lost to a reset; the body itself is never kept.
constexpr auto kLingerTime = 1s;
constexpr std::size_t kLingerBytes = 1u << 20;
// An authenticated POST body must arrive within this time.
constexpr auto kBodyTimeout = 60s;
// A WebSocket whose replies and events waiting to be written exceed this is not read further until they
// are written: a client that sends calls but does not read its answers waits instead of growing the queue.
constexpr std::size_t kPauseReadingBytes = 32u << 20;
// An acknowledgement frame is a short JSON object; anything longer is taken as a call.
constexpr std::size_t kMaxAckFrameBytes = 512;

// Everything sessions share. Sessions hold it, so the io_context lives until the last socket is gone: a
// command's reply callback can hold the last reference to a session on a worker thread after the server
// has stopped, and destroying a socket needs its io_context's services.
struct Shared {
  std::shared_ptr<IoContext> ioc = std::make_shared<IoContext>();
  ServerOptions options;
  std::uint16_t port = 0;
  bindings::Dispatcher* dispatcher = nullptr;
  EventHub* events = nullptr;
  runtime::TaskPool* work = nullptr;  // parsing and dispatch, off the network threads (owned by Server)
  std::string csp;

  std::shared_mutex life;
  bool stopped = false;
  // Held by stop() while it tears the io_context down; see FreeSession.
  std::mutex teardown;
  std::atomic<std::thread::id> teardown_thread{};
  std::mutex sessions_mutex;
  std::vector<std::weak_ptr<WsSession>> ws_sessions;

  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> calls{0};
  std::atomic<std::size_t> unparsed_bytes{0};
  std::atomic<std::size_t> burst_bytes{0};

  template <class Executor, class Fn>
  void post_if_running(const Executor& ex, Fn&& fn) {
    std::shared_lock lock(life);
    if (!stopped) net::post(ex, std::forward<Fn>(fn));
  }

  // Runs `fn` on the task pool unless the server has stopped.
  template <class Fn>
  void work_if_running(Fn&& fn) {
    std::shared_lock lock(life);
    if (!stopped) work->post(std::forward<Fn>(fn));
  }

  [[nodiscard]] bool take_call() { return take(calls, options.max_calls_in_flight); }
  void end_call() {
    calls.fetch_sub(1);
    release_memory_when_idle();
  }

  [[nodiscard]] bool take_unparsed(std::size_t bytes) {
    std::size_t now = unparsed_bytes.load();
    do {
      if (now + bytes > options.max_unparsed_bytes && now != 0) return false;
    } while (!unparsed_bytes.compare_exchange_weak(now, now + bytes));
    return true;
  }
  void end_unparsed(std::size_t bytes) {
    unparsed_bytes.fetch_sub(bytes);
    note_large(bytes);
  }

  void note_large(std::size_t bytes) {
    if (bytes >= (64u << 10)) burst_bytes.fetch_add(bytes);
  }

  // Once a burst of large requests or replies is over, give the memory it used back.
  void release_memory_when_idle() {
    if (calls.load() != 0 || unparsed_bytes.load() != 0) return;
    if (burst_bytes.load() < kReleaseMemoryAfterBytes) return;
    if (burst_bytes.exchange(0) < kReleaseMemoryAfterBytes) return;
    work_if_running([] { platform::release_free_memory(); });
  }

 private:
  static bool take(std::atomic<std::size_t>& counter, std::size_t limit) {
    std::size_t now = counter.load();
    do {
      if (now >= limit) return false;
    } while (!counter.compare_exchange_weak(now, now + 1));
    return true;
  }
};

// The deleter of every session. A command's answer, an event or a parsing task can drop the last
// reference to a connection on its own thread at any moment, also while stop() tears the io_context
// down; but asio's reactor frees its socket records at shutdown without locking against a socket closed
// elsewhere, and such a socket's record was freed twice. So a session is freed on a network thread while
// the server runs, and once it has stopped, never during the teardown itself.
struct FreeSession {
  std::weak_ptr<Shared> weak;  // weak: the control block, and so this deleter, can outlive the server

  template <class Session>
  void operator()(Session* session) const {
    auto shared = weak.lock();  // alive until `session` is freed: the session holds it
    if (!shared || shared->ioc->get_executor().running_in_this_thread()) {
      delete session;
      return;
    }
    {
      std::shared_lock lock(shared->life);
      if (!shared->stopped) {
        // Run there, or discarded with the other queued handlers by the teardown (on its thread).
        net::post(*shared->ioc, [owned = std::unique_ptr<Session>(session)] {});
        return;
      }
    }
    if (shared->teardown_thread.load() == std::this_thread::get_id()) {
      delete session;
      return;
    }
    std::lock_guard wait(shared->teardown);
    delete session;
  }
};

// One open connection, counted against the cap from accept to close (moved from the HTTP session to
// the WebSocket session on upgrade).
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  explicit ConnectionSlot(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    shared_->connections.fetch_add(1);
  }
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ~ConnectionSlot() {
    if (shared_) shared_->connections.fetch_sub(1);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// Every session is made here, with FreeSession as its deleter.
template <class Session>
std::shared_ptr<Session> make_session(tcp::socket&& socket, const std::shared_ptr<Shared>& shared, ConnectionSlot slot) {
  return std::shared_ptr<Session>(new Session(std::move(socket), shared, std::move(slot)), FreeSession{shared});
}

std::string busy_text(std::size_t limit) {
  return "call rejected: the server is busy (" + std::to_string(limit) +
         " calls in flight); try again when one has finished";
}

Json reply_frame(const Json& id, const bindings::Reply& reply) {
  Json frame = Json::object();
  frame["id"] = id;
  if (reply) {
    frame["ok"] = *reply;
  } else {
    frame["error"] = reply.error();
  }
  return frame;
}

JsonLimits json_limits(const ServerOptions& options) {
  return JsonLimits{.max_depth = options.max_json_depth, .max_elements = options.max_json_elements};
}

// ---------------------------------------------------------------------------------------------------------
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, std::shared_ptr<Shared> shared, ConnectionSlot slot)
      : shared_(std::move(shared)), ws_(std::move(socket)), slot_(std::move(slot)) {}

  void run(http::request<http::string_body> request) {
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = shared_->options.ws_idle_timeout;
    // A page that only listens (a terminal printing, a long deploy) sends nothing for minutes: pings keep
    // its connection alive, and their missing answers tell a dead peer from a quiet one.
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "talven"); }));
    ws_.read_message_max(shared_->options.max_message_bytes);
    // Subscribe before the handshake answer goes out, so an event emitted the moment the client sees the
    // upgrade is not lost; frames wait in the queue (writing_ held true) until the handshake is done.
    {
      std::lock_guard lock(mutex_);
      writing_ = true;
    }
    std::weak_ptr<WsSession> weak = weak_from_this();
    // A client that asks for bytes (`binary=1`) gets byte streams (terminal output) and line events (the
    // agent's output lines) as binary frames instead of their JSON events; the others as JSON events.
    std::string_view target(request.target().data(), request.target().size());
    const bool binary = query_param(target, "binary") == "1";
    subscription_ = shared_->events->subscribe([weak, binary](const Event& event) {
      if (binary && is_byte_stream(event.name)) return;
      auto self = weak.lock();
      if (!self) return;
      if (binary && event.line_frame()) {
        self->enqueue(event.line_frame(), true);
      } else {
        self->enqueue(event.frame());
      }
    });
    ByteStreams::ByteListener bytes;
    if (binary) {
      bytes = [weak](std::string_view, const std::shared_ptr<const std::string>& frame) {
        if (auto self = weak.lock()) self->enqueue(frame, true);
      };
    }
    streams_ = byte_streams().add_client(std::move(bytes));
    client_id_ = streams_.id();
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

  // Any thread. Frames keep the order in which they were queued.
  void enqueue(std::shared_ptr<const std::string> frame, bool binary = false) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_bytes_ += frame->size();
    if (pending_bytes_ > shared_->options.max_pending_bytes) {
      closed_ = true;
      queue_.clear();
      shared_->post_if_running(ws_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().close(ignored);
      });
      return;
    }
    queue_.push_back({std::move(frame), binary});
    if (!writing_) {
      writing_ = true;
      shared_->post_if_running(ws_.get_executor(),
                               beast::bind_front_handler(&WsSession::write_next, shared_from_this()));
    }
  }

  void detach() {
    subscription_.reset();
    gone();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) {
      subscription_.reset();
      std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
      return;
    }
    {
      std::lock_guard lock(shared_->sessions_mutex);
      std::erase_if(shared_->ws_sessions, [](const auto& w) { return w.expired(); });
      shared_->ws_sessions.push_back(weak_from_this());
    }
    write_next();  // events queued during the handshake, or releases the write flag
    read_more();
  }

  // On the strand. Reads the next frame unless one is being read or parsed, the connection's calls are
  // at their limit, or the connection is done.
  void read_more() {
    if (reading_ || parsing_ || read_done_) return;
    if (in_flight_.load() >= shared_->options.max_calls_per_connection) return;
    {
      std::lock_guard lock(mutex_);
      if (pending_bytes_ > kPauseReadingBytes) return;  // on_write resumes
    }
    reading_ = true;
    ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    reading_ = false;
    if (ec) {
      read_done_ = true;
      {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
        subscription_.reset();
      }
      gone();
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // A large frame's buffer is not kept for the rest of the connection.
    if (buffer_.capacity() > (1u << 20)) buffer_.shrink_to_fit();
    // Acknowledgements are handled here, not as calls: they are tiny and frequent, and one refused for
    // lack of room would leave a terminal waiting for it.
    if (take_acknowledgement(text)) {
      read_more();
      return;
    }
    const std::size_t size = text.size();
    if (!shared_->take_unparsed(size)) {
      answer(nullptr, bindings::reject_text(busy_text(shared_->options.max_calls_in_flight)));
      read_more();
      return;
    }
    parsing_ = true;
    shared_->work_if_running([self = shared_from_this(), text = std::move(text)]() mutable {
      self->parse_and_start(std::move(text));
    });
  }

  // On the task pool.
  void parse_and_start(std::string text) {
    auto call = parse_call(text, json_limits(shared_->options));
    const std::size_t size = text.size();
    std::string().swap(text);
    shared_->end_unparsed(size);
    if (!call) {
      answer(call.error().id, bindings::reject_text(call.error().reason));
    } else {
      start(std::move(*call));
    }
    shared_->post_if_running(ws_.get_executor(), [self = shared_from_this()] {
      self->parsing_ = false;
      self->read_more();
    });
  }

  // `{"ack": "<stream name>", "bytes": n}`: the client has consumed n more bytes of that stream. True when
  // the frame was one (a malformed one is dropped: there is no call to answer).
  bool take_acknowledgement(const std::string& text) {
    if (text.size() > kMaxAckFrameBytes || text.find("\"ack\"") == std::string::npos) return false;
    auto frame = parse_json_bounded(text, 4, 16);
    if (!frame || !frame->is_object() || !frame->contains("ack") || frame->contains("cmd")) return false;
    const Json& stream = (*frame)["ack"];
    auto bytes = frame->find("bytes");
    if (stream.is_string() && bytes != frame->end() && bytes->is_number_unsigned()) {
      byte_streams().acknowledge(stream.get_ref<const std::string&>(), client_id_, bytes->get<std::uint64_t>());
    }
    return true;
  }

  // The client acknowledges nothing any more: producers waiting for it go on. Once per connection.
  void gone() {
    if (client_id_ == 0 || gone_.exchange(true)) return;
    streams_.reset();
    byte_streams().client_gone(client_id_);
  }

  void start(Call call) {
    if (!shared_->take_call()) {
      answer(call.id, bindings::reject_text(busy_text(shared_->options.max_calls_in_flight)));
      shared_->release_memory_when_idle();
      return;
    }
    in_flight_.fetch_add(1);
    // A strong reference: while the connection's calls are at their limit no read is pending, and the
    // calls themselves keep the session (and its socket) alive until they are answered.
    shared_->dispatcher->dispatch(call.cmd, std::move(call.args),
                                  [self = shared_from_this(), id = std::move(call.id)](bindings::Reply reply) {
                                    self->answer(id, reply);
                                    self->call_ended();
                                    self->shared_->end_call();
                                  });
  }

  void call_ended() {
    if (in_flight_.fetch_sub(1) == shared_->options.max_calls_per_connection) {
      shared_->post_if_running(ws_.get_executor(), [self = shared_from_this()] { self->read_more(); });
    }
  }

  void answer(const Json& id, const bindings::Reply& reply) {
    enqueue(std::make_shared<const std::string>(dump_compact(reply_frame(id, reply))));
  }

  void write_next() {
    std::shared_ptr<const std::string> frame;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        writing_ = false;
        return;
      }
      frame = queue_.front().text;
      ws_.binary(queue_.front().binary);
    }
    ws_.async_write(net::buffer(*frame), [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
      self->on_write(ec, frame->size());
    });
  }

  void on_write(beast::error_code ec, std::size_t size) {
    bool more = false;
    bool drained = false;
    {
      std::lock_guard lock(mutex_);
      if (ec) {
        closed_ = true;
        queue_.clear();
        writing_ = false;
        return;
      }
      if (!queue_.empty()) queue_.pop_front();
      const bool was_backed_up = pending_bytes_ > kPauseReadingBytes;
      pending_bytes_ -= std::min(pending_bytes_, size);
      drained = was_backed_up && pending_bytes_ <= kPauseReadingBytes;
      more = !queue_.empty();
      if (!more) writing_ = false;
    }
    // Counted once written (and freed), so the last answers of a burst are given back too.
    if (size >= (64u << 10)) {
      shared_->note_large(size);
      shared_->release_memory_when_idle();
    }
    if (drained) read_more();
    if (more) write_next();
  }

  std::shared_ptr<Shared> shared_;  // first: destroyed after the stream, which needs the io_context
  websocket::stream<beast::tcp_stream> ws_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  EventHub::Subscription subscription_;
  ByteStreams::Registration streams_;  // reset once, by gone()

  // Read side, on the strand only.
  bool reading_ = false;
  bool parsing_ = false;
  bool read_done_ = false;
  std::atomic<std::size_t> in_flight_{0};

  std::uint64_t client_id_ = 0;
  std::atomic<bool> gone_{false};

  struct OutFrame {
    std::shared_ptr<const std::string> text;
    bool binary;
  };
  std::mutex mutex_;
  std::deque<OutFrame> queue_;
  std::size_t pending_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------------------------------
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Shared> shared, ConnectionSlot slot)
      : shared_(std::move(shared)), stream_(std::move(socket)), slot_(std::move(slot)) {}

  void run() {
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::read_head, shared_from_this()));
  }

 private:
  // Only the head: every check that can refuse a request runs before a byte of its body is read. The
  // head must arrive promptly, also on a kept-alive connection between requests.
  void read_head() {
    parser_.emplace();
    parser_->body_limit(shared_->options.max_message_bytes);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(shared_->options.head_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::on_head, shared_from_this()));
  }

  void on_head(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    // A declared length beyond the limit is refused from the head; the body is never read.
    if (ec == http::error::body_limit) return send_text(http::status::payload_too_large, "Request body too large", 11, false);
    if (ec) return;  // a time-out or a malformed head: the connection is closed
    handle_head();
  }

  template <class Response>
  void send(Response&& response) {
    auto res = std::make_shared<std::decay_t<Response>>(std::forward<Response>(response));
    res->set(http::field::server, "talven");
    res->prepare_payload();
    const bool body_unread = parser_ && !parser_->is_done();
    if (body_unread) res->keep_alive(false);
    http::async_write(stream_, *res, [self = shared_from_this(), res, body_unread](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (res->need_eof() || body_unread) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (body_unread) self->linger();
        return;
      }
      self->read_head();
    });
  }

  // After refusing a request whose body was not read: drops what the client still sends, within a small
  // budget, so closing the socket does not reset the connection before the client has read the answer.
  void linger() {
    stream_.expires_after(kLingerTime);
    linger_buffer_ = std::make_unique<std::array<char, 4096>>();
    drain();
  }
  void drain() {
    stream_.async_read_some(net::buffer(*linger_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->lingered_ += n;
                              if (ec || self->lingered_ > kLingerBytes) return;
                              self->drain();
                            });
  }

  void send_text(http::status status, std::string_view text, unsigned version, bool keep_alive) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep_alive);
    res.body() = std::string(text);
    send(std::move(res));
  }

  void send_json(http::status status, const Json& body, unsigned version, bool keep_alive) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    if (status == http::status::service_unavailable) res.set(http::field::retry_after, "1");
    res.keep_alive(keep_alive);
    res.body() = dump_compact(body);
    shared_->note_large(res.body().size());
    send(std::move(res));
  }

  template <class Request>
  static std::optional<std::string_view> header(const Request& req, http::field field) {
    auto it = req.find(field);
    if (it == req.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
  }

  void handle_head() {
    const auto& req = parser_->get();
    const unsigned version = req.version();
    const bool keep_alive = req.keep_alive();
    std::string_view target(req.target().data(), req.target().size());
    if (!target_well_formed(target)) return send_text(http::status::bad_request, "Malformed request target", version, false);
    auto host = header(req, http::field::host);
    if (!host || !host_allowed(*host, shared_->port)) {
      return send_text(http::status::forbidden, "Forbidden: unexpected Host", version, false);
    }
    std::string_view path = target_path(target);
    auto origin = header(req, http::field::origin);

    if (websocket::is_upgrade(req)) {
      if (path != "/ipc") return send_text(http::status::not_found, "Not found", version, false);
      if (!origin_allowed(origin, shared_->port, shared_->options.extra_origins)) {
        return send_text(http::status::forbidden, "Forbidden: unexpected Origin", version, false);
      }
      auto token = query_param(target, "token");
      if (!token || !token_equals(*token, shared_->options.token)) {
        return send_text(http::status::unauthorized, "Unauthorized", version, false);
      }
      if (!parser_->is_done()) return send_text(http::status::bad_request, "Unexpected request body", version, false);
      // The WebSocket has timeouts of its own; the HTTP read deadline must not cut it.
      stream_.expires_never();
      auto request = parser_->release();
      make_session<WsSession>(stream_.release_socket(), shared_, std::move(slot_))->run(std::move(request));
      return;
    }

    if (path == "/ipc" || path.starts_with("/ipc/")) {
      if (req.method() != http::verb::post) {
        return send_text(http::status::method_not_allowed, "Method not allowed", version, keep_alive);
      }
      if (!origin_allowed(origin, shared_->port, shared_->options.extra_origins)) {
        return send_text(http::status::forbidden, "Forbidden: unexpected Origin", version, false);
      }
      auto auth = header(req, http::field::authorization);
      if (!auth || !bearer_matches(*auth, shared_->options.token)) {
        return send_text(http::status::unauthorized, "Unauthorized", version, false);
      }
      // Only JSON: a form or text/plain post is what a foreign page can send without a preflight.
      auto content_type = header(req, http::field::content_type);
      if (!content_type || !is_json_content_type(*content_type)) {
        return send_text(http::status::unsupported_media_type, "Content-Type must be application/json", version,
                         keep_alive);
      }
      auto command = command_from_path(path);
      if (!command) return send_text(http::status::not_found, "Not found", version, keep_alive);
      if (parser_->is_done()) return run_post(std::move(*command));
      stream_.expires_after(kBodyTimeout);
      http::async_read(stream_, buffer_, *parser_,
                       [self = shared_from_this(), command = std::move(*command)](beast::error_code ec, std::size_t) mutable {
                         if (ec == http::error::body_limit) {
                           return self->send_text(http::status::payload_too_large, "Request body too large", 11, false);
                         }
                         if (ec) return;
                         self->run_post(std::move(command));
                       });
      return;
    }

    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return send_text(http::status::method_not_allowed, "Method not allowed", version, keep_alive);
    }
    if (!parser_->is_done()) return send_text(http::status::bad_request, "Unexpected request body", version, false);
    const EmbeddedAsset* asset = find_asset(path);
    if (asset == nullptr) return send_text(http::status::not_found, "Not found", version, keep_alive);
    http::response<http::span_body<const char>> res{http::status::ok, version};
    auto type = content_type_for(asset->path);
    res.set(http::field::content_type, type);
    res.set("X-Content-Type-Options", "nosniff");
    if (type.starts_with("text/html")) {
      res.set(http::field::cache_control, "no-cache");
      res.set("Content-Security-Policy", shared_->csp);
    }
    res.keep_alive(keep_alive);
    if (req.method() == http::verb::get) {
      res.body() = http::span_body<const char>::value_type(asset->data.data(), asset->data.size());
    } else {
      res.content_length(asset->data.size());
    }
    send(std::move(res));
  }

  // The body is complete: parse and run on the task pool, answer on the strand.
  void run_post(std::string command) {
    auto req = parser_->release();
    const unsigned version = req.version();
    const bool keep_alive = req.keep_alive();
    std::string body = std::move(req.body());
    stream_.expires_never();  // the command may take long; the answer ends the wait
    if (!shared_->take_unparsed(body.size())) {
      return send_json(http::status::service_unavailable,
                       Json{{"error", busy_text(shared_->options.max_calls_in_flight)}}, version, false);
    }
    shared_->work_if_running([self = shared_from_this(), command = std::move(command), body = std::move(body), version,
                              keep_alive]() mutable {
      self->parse_and_dispatch(command, std::move(body), version, keep_alive);
    });
  }

  // On the task pool.
  void parse_and_dispatch(const std::string& command, std::string body, unsigned version, bool keep_alive) {
    auto reply_on_strand = [self = shared_from_this(), version, keep_alive](http::status status, Json answer) {
      self->shared_->post_if_running(self->stream_.get_executor(),
                                     [self, status, answer = std::move(answer), version, keep_alive] {
                                       self->send_json(status, answer, version, keep_alive);
                                     });
    };
    Json args = Json::object();
    if (!body.empty()) {
      auto parsed = parse_bounded(body, json_limits(shared_->options));
      const std::size_t size = body.size();
      std::string().swap(body);
      shared_->end_unparsed(size);
      if (!parsed) return reply_on_strand(http::status::bad_request, Json{{"error", "request body " + parsed.error()}});
      args = std::move(*parsed);
    } else {
      shared_->end_unparsed(0);
    }
    if (!shared_->take_call()) {
      shared_->release_memory_when_idle();
      return reply_on_strand(http::status::service_unavailable,
                             Json{{"error", busy_text(shared_->options.max_calls_in_flight)}});
    }
    shared_->dispatcher->dispatch(command, std::move(args),
                                  [reply_on_strand, shared = shared_](bindings::Reply reply) {
                                    Json body = Json::object();
                                    http::status status = http::status::ok;
                                    if (reply) {
                                      body["ok"] = std::move(*reply);
                                    } else {
                                      body["error"] = std::move(reply.error());
                                      status = http::status::bad_request;
                                    }
                                    reply_on_strand(status, std::move(body));
                                    shared->end_call();
                                  });
  }

  std::shared_ptr<Shared> shared_;  // first: destroyed after the stream, which needs the io_context
  beast::tcp_stream stream_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<std::array<char, 4096>> linger_buffer_;
  std::size_t lingered_ = 0;
};

}  // namespace

// -------------------------------------------------------------------------------------------------------------
struct Server::Impl {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  net::io_context& ioc = *shared->ioc;
  std::unique_ptr<runtime::TaskPool> work;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> accept_pause;
  std::chrono::milliseconds accept_backoff{0};
  std::vector<std::thread> threads;
  bool running = false;

  void accept_next() {
    acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor->is_open()) return;
      if (ec) {
        // Out of descriptors (EMFILE, ENFILE) or memory: the pending connection stays queued and an
        // immediate retry fails the same way, spinning a core. Wait, longer each time up to a second,
        // while idle connections time out and free descriptors.
        accept_backoff = std::min<std::chrono::milliseconds>(
            accept_backoff == 0ms ? 10ms : accept_backoff * 2, 1000ms);
        accept_pause->expires_after(accept_backoff);
        accept_pause->async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec && acceptor->is_open()) accept_next();
        });
        return;
      }
      accept_backoff = 0ms;
      if (shared->connections.load() >= shared->options.max_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        // Replies and events are small frames written back to back; with Nagle's algorithm a second frame
        // waits for the peer's delayed ACK (about 40 ms on Linux), which stalls pipelined calls.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        make_session<HttpSession>(std::move(socket), shared, ConnectionSlot(shared))->run();
      }
      accept_next();
    });
  }
};

Server::Server(ServerOptions options, bindings::Dispatcher& dispatcher, EventHub& events)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared->options = std::move(options);
  impl_->shared->dispatcher = &dispatcher;
  impl_->shared->events = &events;
  // Parsing and dispatch: at most one task per call in flight or frame being parsed, so the threads are
  // bounded by the call limit (plus one per connection while a frame is parsed).
  impl_->work = std::make_unique<runtime::TaskPool>(std::max<std::size_t>(2, impl_->shared->options.max_calls_in_flight),
                                                    std::chrono::seconds(10));
  impl_->shared->work = impl_->work.get();
}

Server::~Server() { stop(); }

std::expected<void, std::string> Server::start() {
  auto& s = *impl_->shared;
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), s.options.port);
  tcp::acceptor acceptor(impl_->ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(s.options.port) + ": " + ec.message());
  s.port = acceptor.local_endpoint().port();
  s.csp = content_security_policy(s.port, s.options.service_origin);
  impl_->acceptor.emplace(std::move(acceptor));
  impl_->accept_pause.emplace(impl_->acceptor->get_executor());
  impl_->accept_next();
  int n = std::max(1, s.options.io_threads);
  for (int i = 0; i < n; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->running = true;
  return {};
}

void Server::stop() {
  if (!impl_ || !impl_->running) return;
  impl_->running = false;
  {
    std::unique_lock lock(impl_->shared->life);
    impl_->shared->stopped = true;
  }
  net::post(impl_->ioc, [this] {
    beast::error_code ignored;
    impl_->acceptor->close(ignored);
    impl_->accept_pause->cancel();
  });
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  // Discard the handlers still queued: they hold sessions, and sessions hold the io_context. Sessions
  // released on other threads meanwhile wait for this (FreeSession).
  {
    std::lock_guard teardown(impl_->shared->teardown);
    impl_->shared->teardown_thread = std::this_thread::get_id();
    impl_->shared->ioc->shutdown();
    impl_->shared->teardown_thread = std::thread::id();
  }
  // Parsing tasks still queued finish (they see the stop and post nothing further).
  impl_->work->shutdown();
  std::lock_guard lock(impl_->shared->sessions_mutex);
  for (auto& weak : impl_->shared->ws_sessions) {
    if (auto session = weak.lock()) session->detach();
  }
}

std::uint16_t Server::port() const { return impl_->shared->port; }

std::string Server::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace talven::shell::ipc
