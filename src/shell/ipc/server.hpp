#pragma once
// The loopback IPC server: HTTP serves the packed UI, the WebSocket /ipc carries calls, replies and
// events, and POST /ipc/<command> runs one call per request. See docs/ipc.md for the contract.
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
  // A client that falls this far behind on events is disconnected (it reconnects) instead of growing
  // the server's memory without bound.
  std::size_t max_pending_bytes = 256u << 20;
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
