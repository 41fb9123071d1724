#pragma once
// The hot-reload configuration names the binary it builds ("./tmp/main"). Where executables carry a
// suffix (".exe" on Windows) the name must carry it too, or the tool never finds what it built.
#include <filesystem>
#include <string>
#include <string_view>

namespace talven::projects {

// `./tmp/main"` -> `./tmp/main<suffix>"` and "./tmp/main ." -> "./tmp/main<suffix> .". Idempotent for a
// non-empty suffix; the identity for an empty one.
[[nodiscard]] std::string patch_air_toml_text(std::string text, std::string_view exe_suffix);

// Applies the patch for this platform's executable suffix to `<project>/.air.toml`. A missing or unreadable
// file is left alone and write errors are ignored: the server then simply runs with the file as it is.
void patch_air_toml_for_windows(const std::filesystem::path& project_dir);

}  // namespace talven::projects
