#include "support/app_data.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/logging.hpp"
#include "support/scratch.hpp"

namespace talven::fuzz {

namespace {
struct World {
  EventHub events;
  std::filesystem::path dir = scratch_dir() / "data";
  AppContext ctx{make_settings(dir), events};
  static Settings make_settings(const std::filesystem::path& dir) {
    logging::init({.to_stdout = false});
    std::filesystem::create_directories(dir);
    Settings settings;
    settings.app_data_dir = dir;
    return settings;
  }
};
World& world() {
  static World w;
  return w;
}
}  // namespace

AppContext& app_context() { return world().ctx; }
const std::filesystem::path& app_data_dir() { return world().dir; }

void fail(std::string_view what) {
  std::fprintf(stderr, "%.*s\n", int(what.size()), what.data());
  std::abort();
}

}  // namespace talven::fuzz
