#pragma once
// The loopback IPC server: HTTP serves the packed UI, the WebSocket /ipc carries calls, replies and
// events, and POST /ipc/<command> runs one call per request. See docs/ipc.md for the contract.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace talven {
class EventHub;
namespace bindings {
class Dispatcher;
}
}  // namespace talven

namespace talven::shell::ipc {

struct ServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string token;
  std::vector<std::string> extra_origins;  // allowed besides the server's own (UI dev server)
  std::string service_origin;              // named in the page's content security policy
  std::size_t max_message_bytes = 64u << 20;
  std::size_t max_json_depth = 64;
  // What one call may expand to once parsed (values, object members included): about 100 MB of parsed
  // values at most. Recovery data, the largest legitimate argument, stays below it at its 10 MB limit
  // unless it is made of almost nothing but tiny values.
  std::size_t max_json_elements = 1u << 20;
  // A client that falls this far behind on events is disconnected (it reconnects) instead of growing
  // the server's memory without bound.
  std::size_t max_pending_bytes = 256u << 20;
  // Calls of one WebSocket parsed or running at once. Beyond it the connection is not read until one
  // ends, so a client that pipelines thousands of calls waits instead of multiplying threads.
  std::size_t max_calls_per_connection = 16;
  // Calls running at once over every connection (the POST route included). A call beyond it is refused
  // at once with a plain-text rejection saying so; the caller may try again.
  std::size_t max_calls_in_flight = 64;
  // Request text received but not yet parsed, over every connection. A frame beyond it is refused.
  std::size_t max_unparsed_bytes = 256u << 20;
  // Open connections; more are closed as soon as they are accepted.
  std::size_t max_connections = 256;
  // A connection must deliver a complete request head within this time (and, when the route needs one,
  // the right token), also between the requests of a kept-alive connection.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
  // A WebSocket silent for half of this is pinged (browsers answer pings); one that still sends nothing,
  // not even the answer, by the end of it is closed.
  std::chrono::milliseconds ws_idle_timeout = std::chrono::seconds(60);
  int io_threads = 2;
};

class Server {
 public:
  Server(ServerOptions options, bindings::Dispatcher& dispatcher, EventHub& events);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and starts serving. Error: why the port could not be bound.
  [[nodiscard]] std::expected<void, std::string> start();
  void stop();

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  [[nodiscard]] std::string origin() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talven::shell::ipc
