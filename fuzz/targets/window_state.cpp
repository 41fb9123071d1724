// .window-state.json as found on disk: any bytes give a usable state or none (sizes within bounds), and
// saving a state over the file keeps the other windows' entries and reads back unchanged.
#include <cstdint>
#include <string_view>

#include "shell/window_state.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::app_data_dir() / ".window-state.json";
  fuzz::write_bytes(file, {reinterpret_cast<const char*>(data), size});
  auto state = shell::load_window_state(file, "main");
  if (state && (state->width < shell::kWindowMinWidth || state->height < shell::kWindowMinHeight)) {
    fuzz::fail("a loaded window is smaller than the minimum");
  }
  auto other = shell::load_window_state(file, "other");
  shell::WindowState next = state.value_or(shell::WindowState{});
  next.x = 10;
  next.y = 20;
  if (!shell::save_window_state(file, "main", next)) return 0;
  auto again = shell::load_window_state(file, "main");
  if (!again || !(*again == next)) fuzz::fail("a saved window state does not read back");
  if (shell::load_window_state(file, "other") != other) fuzz::fail("saving one window changed another's entry");
  return 0;
}
