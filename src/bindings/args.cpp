#include "bindings/args.hpp"

#include "types/json_read.hpp"

namespace talven::bindings {

namespace {

std::expected<void, std::string> check_value(ArgKind kind, const Json& v) {
  using namespace json_read;
  switch (kind) {
    case ArgKind::Text:
      if (auto s = as_string(v); !s) return std::unexpected(s.error());
      return {};
    case ArgKind::TextOrNull:
      if (v.is_null()) return {};
      if (auto s = as_string(v); !s) return std::unexpected(s.error());
      return {};
    case ArgKind::Bool:
      if (auto b = as_bool(v); !b) return std::unexpected(b.error());
      return {};
    case ArgKind::U16:
      if (auto n = as_unsigned(v, 0xFFFF, "u16"); !n) return std::unexpected(n.error());
      return {};
    case ArgKind::Bytes:
      if (!v.is_array()) return std::unexpected("invalid type: " + describe_json_value(v) + ", expected a sequence");
      for (const auto& b : v) {
        if (auto n = as_unsigned(b, 0xFF, "u8"); !n) return std::unexpected(n.error());
      }
      return {};
    case ArgKind::AgentTemplate:
      if (auto t = agent_template_from_json(v); !t) return std::unexpected(t.error());
      return {};
    case ArgKind::Preferences:
      if (auto p = preferences_from_json(v); !p) return std::unexpected(p.error());
      return {};
    case ArgKind::AnyJson:
      return {};
  }
  return {};
}

}  // namespace

std::expected<void, std::string> validate_args(std::string_view command, std::span<const ArgSpec> specs,
                                               const Json& args) {
  if (!args.is_object()) {
    if (specs.empty() && args.is_null()) return {};
    return std::unexpected("invalid args for command `" + std::string(command) +
                           "`: expected an object of arguments, got " + describe_json_value(args));
  }
  for (const auto& spec : specs) {
    auto it = args.find(spec.key);
    if (it == args.end()) {
      if (spec.kind == ArgKind::TextOrNull) continue;
      return std::unexpected("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
                             "`: command " + std::string(command) + " missing required key " +
                             std::string(spec.key));
    }
    if (auto ok = check_value(spec.kind, *it); !ok) {
      return std::unexpected("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
                             "`: " + ok.error());
    }
  }
  return {};
}

std::string Args::text(std::string_view key) const { return object_.at(key).get<std::string>(); }

std::optional<std::string> Args::text_or_null(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

bool Args::boolean(std::string_view key) const { return object_.at(key).get<bool>(); }

std::uint16_t Args::u16(std::string_view key) const { return object_.at(key).get<std::uint16_t>(); }

std::vector<std::uint8_t> Args::bytes(std::string_view key) const {
  const auto& arr = object_.at(key);
  std::vector<std::uint8_t> out;
  out.reserve(arr.size());
  for (const auto& b : arr) out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  return out;
}

AgentTemplate Args::agent_template(std::string_view key) const {
  return agent_template_from_json(object_.at(key)).value();
}

AppPreferences Args::preferences(std::string_view key) const {
  return preferences_from_json(object_.at(key)).value();
}

const Json& Args::json(std::string_view key) const { return object_.at(key); }

}  // namespace talven::bindings
