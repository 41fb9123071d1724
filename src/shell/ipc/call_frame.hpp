#pragma once
// A call frame of the WebSocket route ({"id", "cmd", "args"}) and the request body of the POST route,
// parsed within the server's limits. Kept apart from the network code so it can be exercised on its own.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "types/json.hpp"

namespace talven::shell::ipc {

struct JsonLimits {
  std::size_t max_depth = 64;
  std::size_t max_elements = 1u << 20;
};

struct Call {
  Json id;
  std::string cmd;
  Json args;
};

struct BadCall {
  Json id;  // the frame's id when it could be read, else null
  std::string reason;
};

// Parses a request text. Errors: "JSON nested too deeply", "more than N values in one request", or
// "is not JSON: <reason>".
[[nodiscard]] std::expected<Json, std::string> parse_bounded(std::string_view text, const JsonLimits& limits);

// Parses one call frame; the rejection text is what the caller is answered.
[[nodiscard]] std::expected<Call, BadCall> parse_call(std::string_view text, const JsonLimits& limits);

}  // namespace talven::shell::ipc
