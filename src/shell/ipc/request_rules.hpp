#pragma once
// The checks every request to the IPC server passes, kept free of the HTTP library so they can be tested
// on their own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talven::shell::ipc {

// Host must name this server by loopback address or "localhost" with its port: anything else is a DNS
// rebinding attempt (a foreign name that resolves to 127.0.0.1).
[[nodiscard]] bool host_allowed(std::string_view host, std::uint16_t port);

// A WebSocket (or POST) Origin must be absent or the server's own origin, or one of `extra` (the UI
// development server).
[[nodiscard]] bool origin_allowed(std::optional<std::string_view> origin, std::uint16_t port,
                                  std::span<const std::string> extra);

// Constant-time comparison, so the token cannot be guessed byte by byte from response timing.
[[nodiscard]] bool token_equals(std::string_view presented, std::string_view expected);

// "Bearer <token>" with the right token.
[[nodiscard]] bool bearer_matches(std::string_view authorization, std::string_view token);

// The value of a query parameter of a request target, percent-decoded; none when absent or malformed.
[[nodiscard]] std::optional<std::string> query_param(std::string_view target, std::string_view name);

// The path part of a request target (without query).
[[nodiscard]] std::string_view target_path(std::string_view target);

// Origin-form targets only: starts with "/", printable ASCII, no "..", no backslash, no "//" prefix.
[[nodiscard]] bool target_well_formed(std::string_view target);

// "application/json", optionally with parameters ("; charset=utf-8").
[[nodiscard]] bool is_json_content_type(std::string_view content_type);

// "/ipc/<name>" -> name, when the name is a plausible command name (letters, digits, "_", ":", "|", "-").
[[nodiscard]] std::optional<std::string> command_from_path(std::string_view path);

// The content security policy of the served page.
[[nodiscard]] std::string content_security_policy(std::uint16_t port, std::string_view service_origin);

}  // namespace talven::shell::ipc
