#pragma once
// An application handle whose AppDataDir is a fresh folder inside the fuzzing process's scratch folder,
// with logging silenced (loaders log every refusal).
#include <filesystem>
#include <string_view>

#include "lib/context.hpp"

namespace talven::fuzz {

[[nodiscard]] AppContext& app_context();
[[nodiscard]] const std::filesystem::path& app_data_dir();

// Stops the run with a message: a property the loaders promise did not hold.
[[noreturn]] void fail(std::string_view what);

}  // namespace talven::fuzz
