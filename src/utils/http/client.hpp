#pragma once
// The one HTTP client of the backend: a blocking libcurl transfer on a fresh handle per call, so no
// connection, cookie or credential outlives the call that made it. TLS peers are always verified, and
// only http and https are spoken (also on redirects).
//
// Small answers are collected into Response::body. Large downloads pass a body sink (and, if they want
// to report progress or be cancelled, a progress callback) and receive the bytes as they arrive instead.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"

namespace talven::http {

enum class Method : std::uint8_t { Get, Head, Post, Put, Patch, Delete };

[[nodiscard]] std::string_view method_name(Method method);

struct Header {
  std::string name;
  std::string value;
};

struct Response;

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  // The request body. A POST, PUT or PATCH without one sends an empty body (Content-Length: 0).
  std::optional<std::string> body;
  // Limit for the whole transfer, and for establishing the connection; zero means none.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  // Abandons a transfer that stays below `low_speed_bytes_per_second` for `low_speed_time` (both set):
  // a connection that stalls is not waited on for good. The call then fails with Kind::Stalled, or, once
  // the answer's head arrived, gives a Response whose body_error says so and whose body_stalled is set.
  std::uint32_t low_speed_bytes_per_second = 0;
  std::chrono::seconds low_speed_time{0};
  // Location answers followed (http and https targets only); zero follows none. Credentials set in
  // `headers` are dropped when a redirect leaves the original host, port or scheme.
  int max_redirects = 10;
  // When set, body bytes of the final answer are handed here as they arrive instead of being collected
  // in Response::body. Returning false stops the transfer (the call fails with Kind::Aborted).
  std::function<bool(std::string_view chunk)> body_sink;
  // When set, called repeatedly during the transfer with the bytes received so far and the expected
  // total (none while unknown). Returning false stops the transfer (Kind::Aborted).
  std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
  // When set, called once the status and headers of the final answer (after followed redirects) are
  // complete, before its first body byte; the body is still empty. Lets a streaming caller read
  // Content-Length of the answer it is about to receive, not of a redirect on the way.
  std::function<void(const Response& head)> on_final_headers;
};

// Adds "Authorization: Bearer <token>".
void set_bearer(Request& request, std::string_view token);
// Sets the body to the compact JSON text and Content-Type to application/json.
void set_json_body(Request& request, const Json& body);

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final answer; names in lower case
  std::string body;             // empty when a body sink took the bytes
  // Set when the status and headers arrived but reading the body failed: the reason. `body` then holds
  // what had arrived.
  std::optional<std::string> body_error;
  // Set with body_error when the body broke off because it stalled (the request's low-speed limit).
  bool body_stalled = false;

  [[nodiscard]] bool is_success() const { return status >= 200 && status <= 299; }
  // The first header of this name (case-insensitive), if any.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // "400 Bad Request": the number and its standard reason phrase.
  [[nodiscard]] std::string status_line() const;
  // The body as UTF-8 text, decoded by the charset of Content-Type (UTF-8 when none is given). A body
  // that could not be read counts as empty.
  [[nodiscard]] std::string text() const;
};

struct TransportError {
  enum class Kind : std::uint8_t {
    Connect,  // name resolution, connection or TLS handshake failed
    Timeout,  // a time-out of the request elapsed
    Stalled,  // the transfer stayed below the request's low-speed limit
    Aborted,  // the body sink or the progress callback stopped the transfer
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;  // the reason, e.g. "Failed to connect to 127.0.0.1 port 9 after 0 ms: ..."
};

// Sends the request and waits for the answer. A transport error means no usable answer arrived; every
// HTTP status, 4xx and 5xx included, is a Response.
[[nodiscard]] std::expected<Response, TransportError> send(const Request& request);

}  // namespace talven::http
