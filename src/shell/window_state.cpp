#include "shell/window_state.hpp"

#include <algorithm>

#include "utils/files/write.hpp"

namespace talven::shell {

namespace {

// Larger than any screen, smaller than what would overflow toolkit arithmetic.
constexpr int kMaxWindowExtent = 32767;
constexpr int kMaxCoordinate = 1 << 20;

std::optional<int> int_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  if (v < -kMaxCoordinate || v > kMaxCoordinate) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_member(const Json& object, std::string_view key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

Json window_state_to_json(const WindowState& state) {
  Json j = Json::object();
  j["width"] = state.width;
  j["height"] = state.height;
  if (state.x && state.y) {
    j["x"] = *state.x;
    j["y"] = *state.y;
  }
  j["maximized"] = state.maximized;
  j["visible"] = state.visible;
  j["decorations"] = state.decorations;
  j["fullscreen"] = state.fullscreen;
  return j;
}

WindowState window_state_from_json(const Json& value) {
  WindowState state;
  if (!value.is_object()) return state;
  state.width = std::clamp(int_member(value, "width").value_or(kWindowDefaultWidth), kWindowMinWidth, kMaxWindowExtent);
  state.height =
      std::clamp(int_member(value, "height").value_or(kWindowDefaultHeight), kWindowMinHeight, kMaxWindowExtent);
  auto x = int_member(value, "x");
  auto y = int_member(value, "y");
  if (x && y) {
    state.x = x;
    state.y = y;
  }
  state.maximized = bool_member(value, "maximized", false);
  state.visible = bool_member(value, "visible", true);
  state.decorations = bool_member(value, "decorations", false);
  state.fullscreen = bool_member(value, "fullscreen", false);
  return state;
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file, std::string_view label) {
  auto text = files::read_all(file);
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text, {.max_depth = 16});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find(label);
  if (it == parsed->end() || !it->is_object()) return std::nullopt;
  return window_state_from_json(*it);
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& file, std::string_view label,
                                                   const WindowState& state) {
  Json root = Json::object();
  // Keep the entries of other windows (a newer version may have more than one).
  if (auto text = files::read_all(file)) {
    if (auto parsed = parse_json(*text, {.max_depth = 16}); parsed && parsed->is_object()) root = std::move(*parsed);
  }
  root[std::string(label)] = window_state_to_json(state);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto written = files::write_replacing(file, dump_pretty(root));
  if (!written) return std::unexpected(written.error().reason);
  return {};
}

}  // namespace talven::shell
