#pragma once
#include <expected>
#include <optional>
#include <string>

#include "types/json.hpp"

namespace talven {

// Settings that persist from one run to the next.
struct AppPreferences {
  std::string theme = "system";                        // "light", "dark" or "system" (checked on save)
  std::optional<std::string> language;                 // null: follow the system locale
  std::optional<std::string> last_active_project_id;   // omitted when absent
  std::optional<bool> onboarding_completed;            // omitted when absent
  std::optional<std::string> deploy_mode;              // "managed" or "own-account"; omitted when absent
  std::optional<double> chat_session_budget_usd;       // spending limit per chat session; omitted when absent
  // True: switching projects leaves the previous project's dev server running. Omitted when absent (off).
  std::optional<bool> keep_servers_running;

  bool operator==(const AppPreferences&) const = default;
};

// `theme`, `language` (null when absent), then the optional members only when present.
[[nodiscard]] Json to_json(const AppPreferences& p);
// `theme` required; the others may be missing or null; unknown members ignored.
[[nodiscard]] std::expected<AppPreferences, std::string> preferences_from_json(const Json& value);

}  // namespace talven
