#pragma once
// What a window manager and a screenshot tool would do, for tests of the real application's window on a
// private X server.
#include <filesystem>
#include <optional>
#include <string>

namespace talven::testing {

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The geometry of the mapped top-level window titled `title`, none when there is none.
[[nodiscard]] std::optional<Geometry> find_window(const std::string& display, const std::string& title);

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW). False when
// no such window exists.
bool request_window_close(const std::string& display, const std::string& title);

// Writes the whole screen as a PNG and returns how many distinct colours the window's area has (1 means
// nothing was drawn there).
std::size_t screenshot(const std::string& display, const std::filesystem::path& png, const Geometry& area);

// Distinct colours of a PNG's area (from a cairo-readable file).
[[nodiscard]] std::size_t distinct_colours(const std::filesystem::path& png, const Geometry& area);

}  // namespace talven::testing
