#pragma once
// preferences.json in AppDataDir: the user's theme, language, last project and onboarding state. The UI
// reads the whole object at start and changes single settings with update_preferences, which merges
// under a lock, so two views changing different settings at the same time both keep their change.
#include <expected>
#include <filesystem>
#include <string>

#include "lib/context.hpp"
#include "types/json.hpp"
#include "types/preferences.hpp"

namespace talven::preferences {

// AppDataDir (created with its parents when missing) joined with "preferences.json".
[[nodiscard]] std::expected<std::filesystem::path, std::string> preferences_file_path(const AppContext& ctx);

// The stored preferences; the defaults (theme "system", language null) when there is no file. A file
// that cannot be read or parsed is an error and is left as it is.
[[nodiscard]] std::expected<AppPreferences, std::string> load_preferences(const AppContext& ctx);

// Checks the theme, then replaces the whole file (through a temporary file of its own, so a crash never
// leaves half a file).
[[nodiscard]] std::expected<void, std::string> save_preferences(const AppContext& ctx, const AppPreferences& prefs);

// Reads the stored preferences (the defaults when there are none, or when the file cannot be read),
// sets every member the patch names (null clears an optional one; unknown members are ignored, as on
// load), checks the result like a save, writes it when it changed and returns it. Read and write happen
// under one lock. Errors: "Invalid preferences patch: {}", "Invalid theme: ...", and the save's texts.
[[nodiscard]] std::expected<AppPreferences, std::string> update_preferences(const AppContext& ctx, const Json& patch);

}  // namespace talven::preferences
