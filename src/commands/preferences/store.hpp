#pragma once
// preferences.json in AppDataDir: the user's theme, language, last project and onboarding state. The UI
// reads the whole object at start and writes it back whole whenever one setting changes.
#include <expected>
#include <filesystem>
#include <string>

#include "lib/context.hpp"
#include "types/preferences.hpp"

namespace talven::preferences {

// AppDataDir (created with its parents when missing) joined with "preferences.json".
[[nodiscard]] std::expected<std::filesystem::path, std::string> preferences_file_path(const AppContext& ctx);

// The stored preferences; the defaults (theme "system", language null) when there is no file. A file
// that cannot be read or parsed is an error and is left as it is.
[[nodiscard]] std::expected<AppPreferences, std::string> load_preferences(const AppContext& ctx);

// Checks the theme, then replaces the file through preferences.tmp so a crash never leaves half a file.
[[nodiscard]] std::expected<void, std::string> save_preferences(const AppContext& ctx, const AppPreferences& prefs);

}  // namespace talven::preferences
