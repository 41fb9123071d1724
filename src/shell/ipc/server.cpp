// The only translation unit that includes Boost.Beast's server side: it is heavy to compile.
#include "shell/ipc/server.hpp"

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
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bindings/dispatch.hpp"
#include "shell/assets.hpp"
#include "shell/events.hpp"
#include "shell/ipc/request_rules.hpp"
#include "types/json.hpp"

namespace talven::shell::ipc {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class WsSession;

// What every session needs, kept alive by the sessions themselves so a late reply can find out that the
// server has stopped instead of posting into a destroyed io_context.
// An io_context whose handlers can be discarded once its threads have stopped (see Server::stop).
struct IoContext : net::io_context {
  using net::io_context::shutdown;
};

// Everything sessions share. Sessions hold it, so the io_context lives until the last socket is gone: a
// command's reply callback can hold the last reference to a session on a worker thread after the server
// has stopped, and destroying a socket needs its io_context's services.
struct Shared {
  std::shared_ptr<IoContext> ioc = std::make_shared<IoContext>();
  ServerOptions options;
  std::uint16_t port = 0;
  bindings::Dispatcher* dispatcher = nullptr;
  EventHub* events = nullptr;
  std::string csp;

  std::shared_mutex life;
  bool stopped = false;
  std::mutex sessions_mutex;
  std::vector<std::weak_ptr<WsSession>> ws_sessions;

  template <class Executor, class Fn>
  void post_if_running(const Executor& ex, Fn&& fn) {
    std::shared_lock lock(life);
    if (!stopped) net::post(ex, std::forward<Fn>(fn));
  }
};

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

// ---------------------------------------------------------------------------------------------------------
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), ws_(std::move(socket)) {}

  void run(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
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
    subscription_ = shared_->events->subscribe([weak](const Event& event) {
      if (auto self = weak.lock()) self->enqueue(event.frame);
    });
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

  // Any thread. Frames keep the order in which they were queued.
  void enqueue(std::shared_ptr<const std::string> frame) {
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
    queue_.push_back(std::move(frame));
    if (!writing_) {
      writing_ = true;
      shared_->post_if_running(ws_.get_executor(),
                               beast::bind_front_handler(&WsSession::write_next, shared_from_this()));
    }
  }

  void detach() { subscription_.reset(); }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) {
      subscription_.reset();
      std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
      return;
    }
    ws_.text(true);
    {
      std::lock_guard lock(shared_->sessions_mutex);
      std::erase_if(shared_->ws_sessions, [](const auto& w) { return w.expired(); });
      shared_->ws_sessions.push_back(weak_from_this());
    }
    write_next();  // events queued during the handshake, or releases the write flag
    read_next();
  }

  void read_next() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
      subscription_.reset();
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    handle_call(text);
    read_next();
  }

  void answer(const Json& id, const bindings::Reply& reply) {
    enqueue(std::make_shared<const std::string>(dump_compact(reply_frame(id, reply))));
  }

  void handle_call(const std::string& text) {
    if (!json_depth_within(text, shared_->options.max_json_depth)) {
      answer(nullptr, bindings::reject_text("call rejected: JSON nested too deeply"));
      return;
    }
    auto call = parse_json(text);
    if (!call || !call->is_object()) {
      answer(nullptr, bindings::reject_text("call rejected: not a JSON object"));
      return;
    }
    Json id = call->contains("id") ? (*call)["id"] : Json(nullptr);
    auto cmd = call->find("cmd");
    if (cmd == call->end() || !cmd->is_string()) {
      answer(id, bindings::reject_text("call rejected: missing command name `cmd`"));
      return;
    }
    Json args = call->contains("args") ? std::move((*call)["args"]) : Json(nullptr);
    std::weak_ptr<WsSession> weak = weak_from_this();
    shared_->dispatcher->dispatch(cmd->get<std::string>(), std::move(args),
                                  [weak, id = std::move(id)](bindings::Reply reply) {
                                    if (auto self = weak.lock()) self->answer(id, reply);
                                  });
  }

  void write_next() {
    std::shared_ptr<const std::string> frame;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        writing_ = false;
        return;
      }
      frame = queue_.front();
    }
    ws_.async_write(net::buffer(*frame), [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
      self->on_write(ec, frame->size());
    });
  }

  void on_write(beast::error_code ec, std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      if (ec) {
        closed_ = true;
        queue_.clear();
        writing_ = false;
        return;
      }
      if (!queue_.empty()) queue_.pop_front();
      pending_bytes_ -= std::min(pending_bytes_, size);
      if (queue_.empty()) {
        writing_ = false;
        return;
      }
    }
    write_next();
  }

  std::shared_ptr<Shared> shared_;  // first: destroyed after the stream, which needs the io_context
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  EventHub::Subscription subscription_;

  std::mutex mutex_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t pending_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------------------------------
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), stream_(std::move(socket)) {}

  void run() { net::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::read_next, shared_from_this())); }

 private:
  void read_next() {
    parser_.emplace();
    parser_->body_limit(shared_->options.max_message_bytes);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    if (ec == http::error::body_limit) {
      send_text(http::status::payload_too_large, "Request body too large", 11, false);
      return;
    }
    if (ec) return;
    handle(parser_->release());
  }

  template <class Response>
  void send(Response&& response) {
    auto res = std::make_shared<std::decay_t<Response>>(std::forward<Response>(response));
    res->set(http::field::server, "talven");
    res->prepare_payload();
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (res->need_eof()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read_next();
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
    res.keep_alive(keep_alive);
    res.body() = dump_compact(body);
    send(std::move(res));
  }

  static std::optional<std::string_view> header(const http::request<http::string_body>& req, http::field field) {
    auto it = req.find(field);
    if (it == req.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
  }

  void handle(http::request<http::string_body>&& req) {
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
      // The WebSocket has timeouts of its own; the HTTP read deadline must not cut it.
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), shared_)->run(std::move(req));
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
      Json args = Json::object();
      if (!req.body().empty()) {
        if (!json_depth_within(req.body(), shared_->options.max_json_depth)) {
          return send_json(http::status::bad_request, Json{{"error", "request body nested too deeply"}}, version,
                           keep_alive);
        }
        auto parsed = parse_json(req.body());
        if (!parsed) {
          return send_json(http::status::bad_request, Json{{"error", "request body is not JSON: " + parsed.error()}},
                           version, keep_alive);
        }
        args = std::move(*parsed);
      }
      auto self = shared_from_this();
      shared_->dispatcher->dispatch(*command, std::move(args), [self, version, keep_alive](bindings::Reply reply) {
        Json body = Json::object();
        http::status status = http::status::ok;
        if (reply) {
          body["ok"] = std::move(*reply);
        } else {
          body["error"] = std::move(reply.error());
          status = http::status::bad_request;
        }
        self->shared_->post_if_running(self->stream_.get_executor(),
                                       [self, status, body = std::move(body), version, keep_alive] {
                                         self->send_json(status, body, version, keep_alive);
                                       });
      });
      return;
    }

    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return send_text(http::status::method_not_allowed, "Method not allowed", version, keep_alive);
    }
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

  std::shared_ptr<Shared> shared_;  // first: destroyed after the stream, which needs the io_context
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// -------------------------------------------------------------------------------------------------------------
struct Server::Impl {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  net::io_context& ioc = *shared->ioc;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  bool running = false;

  void accept_next() {
    acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        // Replies and events are small frames written back to back; with Nagle's algorithm a second frame
        // waits for the peer's delayed ACK (about 40 ms on Linux), which stalls pipelined calls.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(std::move(socket), shared)->run();
      }
      if (acceptor->is_open()) accept_next();
    });
  }
};

Server::Server(ServerOptions options, bindings::Dispatcher& dispatcher, EventHub& events)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared->options = std::move(options);
  impl_->shared->dispatcher = &dispatcher;
  impl_->shared->events = &events;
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
  });
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  // Discard the handlers still queued: they hold sessions, and sessions hold the io_context.
  impl_->shared->ioc->shutdown();
  std::lock_guard lock(impl_->shared->sessions_mutex);
  for (auto& weak : impl_->shared->ws_sessions) {
    if (auto session = weak.lock()) session->detach();
  }
}

std::uint16_t Server::port() const { return impl_->shared->port; }

std::string Server::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace talven::shell::ipc
