#pragma once
// A small blocking HTTP/1.1 server on 127.0.0.1: one thread per connection, each request handed to a
// plain function. The service's routes never see Boost.Beast, which is slow to compile.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talven::service {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  [[nodiscard]] std::optional<std::string> header(std::string_view lower_name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:<port> (0: any free port) and starts accepting on a thread of its own. Returns the
  // bound port, or why it could not listen.
  [[nodiscard]] std::expected<std::uint16_t, std::string> start(std::uint16_t port);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Catches SIGINT and SIGTERM from its construction on (so a signal that arrives early is not lost to the
// default action); wait() blocks until one has arrived.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talven::service
