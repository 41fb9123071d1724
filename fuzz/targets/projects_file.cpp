// projects.json as found on disk: any bytes load as a registry or as an error, and a registry that loads
// is saved and loads back unchanged (a file the app wrote itself is never refused on the next start).
#include <cstdint>
#include <string_view>

#include "commands/projects/store.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& ctx = fuzz::app_context();
  fuzz::write_bytes(fuzz::app_data_dir() / "projects.json", {reinterpret_cast<const char*>(data), size});
  auto file = projects::load_projects_file(ctx);
  if (!file) return 0;
  if (!projects::save_projects_file(ctx, *file)) fuzz::fail("a loaded registry cannot be saved");
  auto again = projects::load_projects_file(ctx);
  if (!again) fuzz::fail("a saved registry does not load: " + again.error().message);
  if (!(*again == *file)) fuzz::fail("the registry changed through a save and a load");
  return 0;
}
