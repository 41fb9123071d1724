// Recovery files: the first line of the input is the name the page asks for, the rest the file's bytes.
// A name is refused before any file is touched unless it stays inside the recovery folder; a stored
// value that loads is saved and loads back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/recovery/file_name.hpp"
#include "commands/recovery/store.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& ctx = fuzz::app_context();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string name(input.substr(0, newline));
  std::string_view content = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  auto dir = recovery::recovery_dir(ctx);
  if (!dir) fuzz::fail("no recovery folder");
  const bool valid = recovery::validate_file_name(name).has_value();
  if (valid) {
    auto path = *dir / (name + ".json");
    if (path.parent_path() != *dir) fuzz::fail("an accepted name leaves the recovery folder: " + name);
    fuzz::write_bytes(path, content);
  }
  auto loaded = recovery::load_emergency_data(ctx, name);
  if (!valid) {
    if (loaded || loaded.error().kind != RecoveryError::Kind::ValidationError) fuzz::fail("a refused name was used: " + name);
    return 0;
  }
  if (loaded) {
    if (recovery::save_emergency_data(ctx, name, *loaded)) {
      auto again = recovery::load_emergency_data(ctx, name);
      if (!again) fuzz::fail("saved recovery data does not load: " + again.error().message);
      if (*again != *loaded) fuzz::fail("recovery data changed through a save and a load");
    }
  }
  std::filesystem::remove(*dir / (name + ".json"));
  return 0;
}
