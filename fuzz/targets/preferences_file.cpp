// preferences.json as found on disk, and a patch the page sends: any bytes load as preferences or as an
// error; preferences that load are saved and load back unchanged; a patch never leaves a file that the
// next start refuses.
#include <cstdint>
#include <string_view>

#include "commands/preferences/store.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& ctx = fuzz::app_context();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto file = fuzz::app_data_dir() / "preferences.json";
  fuzz::write_bytes(file, text);
  if (auto prefs = preferences::load_preferences(ctx)) {
    if (preferences::save_preferences(ctx, *prefs)) {
      auto again = preferences::load_preferences(ctx);
      if (!again) fuzz::fail("saved preferences do not load: " + again.error());
      if (!(*again == *prefs)) fuzz::fail("the preferences changed through a save and a load");
    }
  }
  // The same bytes as a patch over the defaults.
  std::filesystem::remove(file);
  auto patch = parse_json(text);
  if (!patch) return 0;
  if (auto updated = preferences::update_preferences(ctx, *patch)) {
    auto again = preferences::load_preferences(ctx);
    if (!again) fuzz::fail("patched preferences do not load: " + again.error());
    if (!(*again == *updated)) fuzz::fail("the patched preferences differ from what was stored");
  }
  return 0;
}
