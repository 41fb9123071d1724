#include "commands/projects/air_toml.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/write.hpp"
#include "utils/platform/platform_info.hpp"

namespace talven::projects {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string patch_air_toml_text(std::string text, std::string_view exe_suffix) {
  if (exe_suffix.empty()) return text;
  const std::string binary = "./tmp/main" + std::string(exe_suffix);
  replace_all(text, "./tmp/main\"", binary + "\"");
  replace_all(text, "./tmp/main .", binary + " .");
  return text;
}

void patch_air_toml_for_windows(const std::filesystem::path& project_dir) {
  const auto path = project_dir / ".air.toml";
  auto text = files::read_all(path);
  if (!text) return;
  std::string patched = patch_air_toml_text(*text, platform::kExeSuffix);
  if (patched == *text) return;
  (void)files::write_in_place(path, patched);
  logging::get(log_target::kProjects).info("Patched .air.toml for Windows");
}

}  // namespace talven::projects
