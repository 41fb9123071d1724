#pragma once
// A small HTTP/1.1 server on a free loopback port that stands in for download sites and web services in
// tests: fixed replies or handler functions per request target, 404 for anything else, bodies sent in
// pieces (optionally slowly, optionally without Content-Length) so clients see several chunks.
// Every connection is answered once and closed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talven::testing {

struct HttpReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Location
  bool content_length = true;  // false: chunked transfer encoding, so the client cannot know the size
  std::size_t chunk_size = 64 * 1024;
  std::chrono::milliseconds chunk_delay{0};  // pause before each piece after the first
  // When set, the connection is closed after this many body bytes although the headers announced the
  // whole body: a transfer that breaks off half way.
  std::optional<std::size_t> cut_after;
};

struct HttpRequestInfo {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

class TestHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequestInfo&)>;

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // The reply for one request target (path and query, exactly as requested).
  void serve(const std::string& target, HttpReply reply);
  // A function that answers the target; it runs on the connection's own thread and may block.
  void handle(const std::string& target, Handler handler);
  void remove(const std::string& target);

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:<port>", without a trailing slash.
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] std::string url(const std::string& target) const { return base_url() + target; }

  // Every request so far, in arrival order.
  [[nodiscard]] std::vector<HttpRequestInfo> requests() const;
  [[nodiscard]] std::size_t request_count(const std::string& target) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talven::testing
