#pragma once
// Files a restore never changes, as git pathspecs that exclude them: the repository itself (git never
// lists `.git`), the app's databases (`*.db` and their journals, `*.sqlite`), the `data/` folder where the
// template's apps keep their data, talven's own `.talven` folder, and whatever the user lists in the
// project's `.talvenkeep` (which is kept itself).
//
// `.talvenkeep` takes one pattern a line, like .gitignore: blank lines and lines starting with `#` are
// skipped; `*`, `?` and `**` are wildcards; a pattern without a slash matches at any depth, one with a
// slash (or a leading `/`) from the project root; a trailing `/` names a folder; a folder keeps
// everything in it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talven::checkpoints {

inline constexpr const char* kKeepFile = ".talvenkeep";

// The exclusions for `text` (the content of a .talvenkeep), after the built-in ones.
[[nodiscard]] std::vector<std::string> keep_pathspecs(std::string_view text);

// The exclusions of the project in `dir` (its .talvenkeep, when there is one).
[[nodiscard]] std::vector<std::string> keep_pathspecs_of(const std::filesystem::path& dir);

}  // namespace talven::checkpoints
