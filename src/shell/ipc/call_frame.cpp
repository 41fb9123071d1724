#include "shell/ipc/call_frame.hpp"

namespace talven::shell::ipc {

std::expected<Json, std::string> parse_bounded(std::string_view text, const JsonLimits& limits) {
  auto parsed = parse_json_bounded(text, limits.max_depth, limits.max_elements);
  if (parsed) return parsed;
  if (parsed.error() == "recursion limit exceeded") return std::unexpected(std::string("JSON nested too deeply"));
  if (parsed.error().starts_with("more than ")) return std::unexpected(parsed.error() + " in one request");
  return std::unexpected("is not JSON: " + parsed.error());
}

std::expected<Call, BadCall> parse_call(std::string_view text, const JsonLimits& limits) {
  auto call = parse_bounded(text, limits);
  if (!call) {
    if (call.error().starts_with("is not JSON")) return std::unexpected(BadCall{nullptr, "call rejected: not a JSON object"});
    return std::unexpected(BadCall{nullptr, "call rejected: " + call.error()});
  }
  if (!call->is_object()) return std::unexpected(BadCall{nullptr, "call rejected: not a JSON object"});
  Json id = call->contains("id") ? (*call)["id"] : Json(nullptr);
  auto cmd = call->find("cmd");
  if (cmd == call->end() || !cmd->is_string()) {
    return std::unexpected(BadCall{std::move(id), "call rejected: missing command name `cmd`"});
  }
  Json args = call->contains("args") ? std::move((*call)["args"]) : Json(nullptr);
  return Call{std::move(id), cmd->get<std::string>(), std::move(args)};
}

}  // namespace talven::shell::ipc
