#pragma once
// A test client of the IPC server: one WebSocket that sends calls and records every event, plus plain
// HTTP requests for the POST route, static assets and handshake checks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/json.hpp"

namespace talven::testing {

using namespace std::chrono_literals;

class IpcClient {
 public:
  // Connects to ws://127.0.0.1:<port>/ipc?token=<token> (with `binary`: &binary=1, so byte streams and
  // line events arrive as binary frames). Throws std::runtime_error on failure.
  IpcClient(std::uint16_t port, const std::string& token, bool binary = false);
  ~IpcClient();
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  // Sends a call and waits for its reply frame ({"id", "ok"} or {"id", "error"}). Throws on time-out.
  Json call(const std::string& cmd, Json args = Json::object(), std::chrono::milliseconds timeout = 60s);
  // The `ok` value of a call; throws (with the rejection) when it was rejected.
  Json call_ok(const std::string& cmd, Json args = Json::object(), std::chrono::milliseconds timeout = 60s);
  // The `error` value of a call; throws when it succeeded.
  Json call_error(const std::string& cmd, Json args = Json::object(), std::chrono::milliseconds timeout = 60s);

  // Sends a call without waiting; returns its id. The reply arrives through wait_reply.
  std::int64_t send_call(const std::string& cmd, Json args = Json::object());
  std::optional<Json> wait_reply(std::int64_t id, std::chrono::milliseconds timeout);
  void send_raw(const std::string& text);

  // Every event frame received so far with this name, whole ({"event", "payload", "target"?}).
  [[nodiscard]] std::vector<Json> event_frames(const std::string& name) const;
  // Every event received so far with this name, in arrival order (payloads).
  [[nodiscard]] std::vector<Json> events(const std::string& name) const;
  // Waits until an event with this name (and matching the predicate) has arrived; returns its payload.
  std::optional<Json> wait_event(const std::string& name, std::chrono::milliseconds timeout = 30s,
                                 const std::function<bool(const Json&)>& match = {});
  // Waits until `count` events with this name have arrived.
  bool wait_event_count(const std::string& name, std::size_t count, std::chrono::milliseconds timeout = 30s);
  // Binary frames: every byte received so far for this stream name, in order, and the frames' sizes.
  [[nodiscard]] std::string stream_bytes(const std::string& name) const;
  [[nodiscard]] std::vector<std::size_t> stream_frame_sizes(const std::string& name) const;
  // Waits until the bytes received for the stream satisfy `done`.
  bool wait_stream(const std::string& name, const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds timeout = 30s);
  // Tells the server that `bytes` more of the stream have been consumed.
  void acknowledge(const std::string& name, std::uint64_t bytes);
  // Events of this name that arrived as binary line frames (they are among `events` too).
  [[nodiscard]] std::size_t line_frames(const std::string& name) const;
  // Binary frames that were not of the byte-event or line-event form.
  [[nodiscard]] std::size_t malformed_binary_frames() const;

  // Replies that had no waiting caller (e.g. for id null).
  [[nodiscard]] std::vector<Json> unmatched_replies() const;
  [[nodiscard]] bool closed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// One HTTP/1.1 request to 127.0.0.1:<port>. `host` defaults to "127.0.0.1:<port>".
HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::vector<std::pair<std::string, std::string>>& headers = {},
                          const std::string& body = {}, std::optional<std::string> host = {});

// POST /ipc/<cmd> with the bearer token and a JSON body.
HttpResponse post_command(std::uint16_t port, const std::string& token, const std::string& cmd, const Json& args);

// Attempts a WebSocket handshake and returns the HTTP status (101 on success).
int websocket_handshake_status(std::uint16_t port, const std::string& target,
                               std::optional<std::string> origin = {}, std::optional<std::string> host = {});

}  // namespace talven::testing
