#include "bindings/command_json.hpp"

#include <string>

namespace talven::bindings {

std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::TextOrNull: return "textOrNull";
    case ArgKind::Bool: return "bool";
    case ArgKind::U16: return "u16";
    case ArgKind::Bytes: return "bytes";
    case ArgKind::AgentTemplate: return "agentTemplate";
    case ArgKind::Preferences: return "preferences";
    case ArgKind::AnyJson: return "json";
  }
  return "unknown";
}

Json describe_commands(std::span<const CommandSpec> table) {
  Json commands = Json::array();
  for (const auto& spec : table) {
    Json args = Json::array();
    for (const auto& arg : spec.args) {
      args.push_back(Json{{"name", std::string(arg.key)}, {"type", std::string(arg_kind_name(arg.kind))}});
    }
    commands.push_back(Json{{"name", std::string(spec.name)}, {"args", std::move(args)}});
  }
  return Json{{"commands", std::move(commands)}};
}

}  // namespace talven::bindings
