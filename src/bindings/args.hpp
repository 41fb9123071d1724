#pragma once
// Command arguments: each command declares its camelCase keys and their kinds; the binder checks the
// whole argument object against that before any command code runs, so the typed getters of Args cannot
// fail afterwards.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"
#include "types/preferences.hpp"
#include "types/project.hpp"

namespace talven::bindings {

enum class ArgKind : std::uint8_t {
  Text,           // string
  TextOrNull,     // string, null or missing
  Bool,           // boolean
  U16,            // integer 0..65535
  Bytes,          // array of integers 0..255
  AgentTemplate,  // "claude", "codex" or "gemini"
  Preferences,    // an AppPreferences object
  AnyJson,        // any JSON value, required
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// Checks `args` against the specs. Error: the shell's plain-text rejection.
[[nodiscard]] std::expected<void, std::string> validate_args(std::string_view command, std::span<const ArgSpec> specs,
                                                             const Json& args);

class Args {
 public:
  explicit Args(const Json& object) : object_(object) {}

  [[nodiscard]] std::string text(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> text_or_null(std::string_view key) const;
  [[nodiscard]] bool boolean(std::string_view key) const;
  [[nodiscard]] std::uint16_t u16(std::string_view key) const;
  [[nodiscard]] std::vector<std::uint8_t> bytes(std::string_view key) const;
  [[nodiscard]] AgentTemplate agent_template(std::string_view key) const;
  [[nodiscard]] AppPreferences preferences(std::string_view key) const;
  [[nodiscard]] const Json& json(std::string_view key) const;

 private:
  const Json& object_;
};

}  // namespace talven::bindings
