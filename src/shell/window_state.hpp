#pragma once
// The main window's size, position and flags, kept in ".window-state.json" in AppDataDir so the window
// comes back as the user left it. The file holds one object per window label:
//   {"main": {"width": 1200, "height": 800, "x": 40, "y": 30, "maximized": false, "visible": true,
//             "decorations": false, "fullscreen": false}}
// Width, height and position are the window's normal (not maximised, not full-screen) geometry in logical
// pixels, so un-maximising after a restart returns to the size the user chose.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/json.hpp"

namespace talven::shell {

inline constexpr int kWindowDefaultWidth = 1000;
inline constexpr int kWindowDefaultHeight = 700;
inline constexpr int kWindowMinWidth = 1000;
inline constexpr int kWindowMinHeight = 700;

struct WindowState {
  int width = kWindowDefaultWidth;
  int height = kWindowDefaultHeight;
  std::optional<int> x;  // none: centred
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorations = false;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

[[nodiscard]] Json window_state_to_json(const WindowState& state);
// Lenient: a missing or mistyped member keeps its default; sizes are raised to the minimum and capped, so a
// hand-edited file cannot make the window unusable.
[[nodiscard]] WindowState window_state_from_json(const Json& value);

// The state saved for a window label; none when the file is absent, unreadable, or has no entry for it.
[[nodiscard]] std::optional<WindowState> load_window_state(const std::filesystem::path& file,
                                                           std::string_view label);
// Replaces the label's entry and keeps the others. Written through a temporary file and a rename, so a
// crash mid-write leaves the previous state. Error: the reason.
[[nodiscard]] std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                                 std::string_view label, const WindowState& state);

}  // namespace talven::shell
