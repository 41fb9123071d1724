#include <gtest/gtest.h>

#include "shell/window_state.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

TEST(WindowState, SavedStateComesBackAndOtherWindowsAreKept) {
  testing::TempDir dir;
  auto file = dir / ".window-state.json";
  testing::write_text(file, R"({"other": {"width": 1, "custom": true}})");
  shell::WindowState state{.width = 1280, .height = 720, .x = 10, .y = -20, .maximized = true, .visible = true,
                           .decorations = false, .fullscreen = true};
  ASSERT_TRUE(shell::save_window_state(file, "main", state));
  EXPECT_EQ(shell::load_window_state(file, "main"), state);
  auto saved = Json::parse(testing::read_text(file));
  EXPECT_EQ(saved["other"], Json::parse(R"({"width": 1, "custom": true})"));
  EXPECT_EQ(saved["main"]["width"], 1280);
  EXPECT_FALSE(std::filesystem::exists(dir / ".window-state.json.tmp"));
}

TEST(WindowState, DamagedOrHostileFilesGiveUsableWindows) {
  testing::TempDir dir;
  auto file = dir / ".window-state.json";
  EXPECT_FALSE(shell::load_window_state(file, "main"));  // no file
  testing::write_text(file, "{not json");
  EXPECT_FALSE(shell::load_window_state(file, "main"));
  testing::write_text(file, R"({"main": 5})");
  EXPECT_FALSE(shell::load_window_state(file, "main"));

  testing::write_text(file, R"({"main": {"width": 10, "height": 99999999, "x": 5, "maximized": "yes"}})");
  auto state = shell::load_window_state(file, "main");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->width, shell::kWindowMinWidth);    // raised to the minimum
  EXPECT_EQ(state->height, shell::kWindowMinHeight);  // out of range: the default
  EXPECT_FALSE(state->x);                             // a position needs both coordinates
  EXPECT_FALSE(state->maximized);
  EXPECT_TRUE(state->visible);
  EXPECT_FALSE(state->decorations);
}

}  // namespace
}  // namespace talven
