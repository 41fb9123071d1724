#include "support/ipc_client.hpp"

#include <deque>
#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace talven::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct IpcClient::Impl {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::int64_t, Json> replies;
  std::vector<Json> unmatched;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<Json> event_frames;
  std::map<std::string, std::string> streams;
  std::map<std::string, std::vector<std::size_t>> stream_frames;
  std::size_t malformed_binary = 0;
  std::map<std::string, std::size_t> line_frames;
  std::deque<std::string> outbox;
  bool writing = false;
  bool is_closed = false;
  std::int64_t next_id = 1;

  void read_next() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        std::lock_guard lock(mutex);
        is_closed = true;
        changed.notify_all();
        return;
      }
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (ws.got_binary()) {
        take_binary(text);
        read_next();
        return;
      }
      Json frame = Json::parse(text, nullptr, false);
      {
        std::lock_guard lock(mutex);
        if (frame.is_object() && frame.contains("event")) {
          events.emplace_back(frame["event"].get<std::string>(), frame.value("payload", Json(nullptr)));
          event_frames.push_back(frame);
        } else if (frame.is_object() && frame.contains("id") && frame["id"].is_number_integer()) {
          replies[frame["id"].get<std::int64_t>()] = frame;
        } else {
          unmatched.push_back(frame);
        }
      }
      changed.notify_all();
      read_next();
    });
  }

  // Byte events: 1, the name's length, the name, the bytes. Line events: 2, the name's length, the name,
  // the header's length (two bytes, big-endian), the header (the payload without `line`), the line.
  void take_binary(const std::string& frame) {
    {
      std::lock_guard lock(mutex);
      const auto name_size = frame.size() >= 2 ? static_cast<unsigned char>(frame[1]) : 0u;
      if (frame.size() >= 4 + name_size && frame[0] == 2) {
        const std::size_t at = 2 + name_size;
        const std::size_t head_size =
            (static_cast<std::size_t>(static_cast<unsigned char>(frame[at])) << 8) | static_cast<unsigned char>(frame[at + 1]);
        Json payload = frame.size() >= at + 2 + head_size ? Json::parse(frame.substr(at + 2, head_size), nullptr, false)
                                                          : Json(nullptr);
        if (!payload.is_object()) {
          ++malformed_binary;
        } else {
          std::string name = frame.substr(2, name_size);
          payload["line"] = frame.substr(at + 2 + head_size);
          ++line_frames[name];
          event_frames.push_back(Json{{"event", name}, {"payload", payload}});
          events.emplace_back(std::move(name), std::move(payload));
        }
      } else if (frame.size() < 2 + name_size || frame[0] != 1) {
        ++malformed_binary;
      } else {
        std::string name = frame.substr(2, name_size);
        streams[name].append(frame, 2 + name_size);
        stream_frames[name].push_back(frame.size() - 2 - name_size);
      }
    }
    changed.notify_all();
  }

  void write_next() {
    if (outbox.empty()) {
      writing = false;
      return;
    }
    writing = true;
    ws.async_write(net::buffer(outbox.front()), [this](beast::error_code ec, std::size_t) {
      outbox.pop_front();
      if (ec) {
        writing = false;
        return;
      }
      write_next();
    });
  }
};

IpcClient::IpcClient(std::uint16_t port, const std::string& token, bool binary) : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  beast::get_lowest_layer(impl_->ws).connect(endpoint);
  // Like a browser: calls go out at once instead of waiting behind Nagle's algorithm.
  beast::get_lowest_layer(impl_->ws).socket().set_option(tcp::no_delay(true));
  impl_->ws.read_message_max(256u << 20);
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), "/ipc?token=" + token + (binary ? "&binary=1" : ""));
  impl_->ws.text(true);
  impl_->read_next();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

IpcClient::~IpcClient() {
  net::post(impl_->ioc, [this] {
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  });
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void IpcClient::send_raw(const std::string& text) {
  net::post(impl_->ioc, [this, text] {
    impl_->outbox.push_back(text);
    if (!impl_->writing) impl_->write_next();
  });
}

std::int64_t IpcClient::send_call(const std::string& cmd, Json args) {
  std::int64_t id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->next_id++;
  }
  Json frame = Json::object();
  frame["id"] = id;
  frame["cmd"] = cmd;
  frame["args"] = std::move(args);
  send_raw(frame.dump());
  return id;
}

std::optional<Json> IpcClient::wait_reply(std::int64_t id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return impl_->replies.count(id) > 0 || impl_->is_closed; })) {
    return std::nullopt;
  }
  auto it = impl_->replies.find(id);
  if (it == impl_->replies.end()) return std::nullopt;
  Json reply = std::move(it->second);
  impl_->replies.erase(it);
  return reply;
}

Json IpcClient::call(const std::string& cmd, Json args, std::chrono::milliseconds timeout) {
  auto id = send_call(cmd, std::move(args));
  auto reply = wait_reply(id, timeout);
  if (!reply) throw std::runtime_error("no reply to " + cmd);
  return *reply;
}

Json IpcClient::call_ok(const std::string& cmd, Json args, std::chrono::milliseconds timeout) {
  Json reply = call(cmd, std::move(args), timeout);
  if (!reply.contains("ok")) throw std::runtime_error(cmd + " was rejected: " + reply.dump());
  return reply["ok"];
}

Json IpcClient::call_error(const std::string& cmd, Json args, std::chrono::milliseconds timeout) {
  Json reply = call(cmd, std::move(args), timeout);
  if (!reply.contains("error")) throw std::runtime_error(cmd + " succeeded unexpectedly: " + reply.dump());
  return reply["error"];
}

std::vector<Json> IpcClient::event_frames(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Json> out;
  for (const auto& frame : impl_->event_frames) {
    if (frame["event"] == name) out.push_back(frame);
  }
  return out;
}

std::vector<Json> IpcClient::events(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Json> out;
  for (const auto& [n, payload] : impl_->events) {
    if (n == name) out.push_back(payload);
  }
  return out;
}

std::optional<Json> IpcClient::wait_event(const std::string& name, std::chrono::milliseconds timeout,
                                          const std::function<bool(const Json&)>& match) {
  std::unique_lock lock(impl_->mutex);
  std::optional<Json> found;
  impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& [n, payload] : impl_->events) {
      if (n == name && (!match || match(payload))) {
        found = payload;
        return true;
      }
    }
    return impl_->is_closed;
  });
  return found;
}

bool IpcClient::wait_event_count(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& e : impl_->events) n += e.first == name ? 1 : 0;
    return n >= count;
  });
}

std::string IpcClient::stream_bytes(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->streams.find(name);
  return it == impl_->streams.end() ? std::string() : it->second;
}

std::vector<std::size_t> IpcClient::stream_frame_sizes(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->stream_frames.find(name);
  return it == impl_->stream_frames.end() ? std::vector<std::size_t>() : it->second;
}

bool IpcClient::wait_stream(const std::string& name, const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->streams[name]); });
}

void IpcClient::acknowledge(const std::string& name, std::uint64_t bytes) {
  send_raw(Json{{"ack", name}, {"bytes", bytes}}.dump());
}

std::size_t IpcClient::line_frames(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->line_frames.find(name);
  return it == impl_->line_frames.end() ? 0 : it->second;
}

std::size_t IpcClient::malformed_binary_frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->malformed_binary;
}

std::vector<Json> IpcClient::unmatched_replies() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->unmatched;
}

bool IpcClient::closed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->is_closed;
}

HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                          std::optional<std::string> host) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, host.value_or("127.0.0.1:" + std::to_string(port)));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  beast::error_code ec;
  // A server may answer (413) and close before an oversized body is fully sent: read the answer anyway.
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(512u << 20);
  http::read(stream, buffer, parser, ec);
  HttpResponse out;
  if (ec && ec != http::error::end_of_stream) {
    out.status = 0;
    out.body = ec.message();
    return out;
  }
  auto res = parser.release();
  out.status = static_cast<int>(res.result_int());
  for (const auto& field : res) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(field.value());
  }
  out.body = res.body();
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

HttpResponse post_command(std::uint16_t port, const std::string& token, const std::string& cmd, const Json& args) {
  return http_request(port, "POST", "/ipc/" + cmd,
                      {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, args.dump());
}

int websocket_handshake_status(std::uint16_t port, const std::string& target, std::optional<std::string> origin,
                               std::optional<std::string> host) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
  };
  if (origin) headers.emplace_back("Origin", *origin);
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, host.value_or("127.0.0.1:" + std::to_string(port)));
  for (const auto& [k, v] : headers) req.set(k, v);
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);
  beast::error_code ec;
  http::read_header(stream, buffer, parser, ec);
  if (ec) return 0;
  return static_cast<int>(parser.get().result_int());
}

}  // namespace talven::testing
