#pragma once
// The preview's problems, read from the project's server.log: the dev server writes there what it prints
// (compiler errors of every rebuild among it) and one line per problem its pages report, marked with
// kPreviewProblemMark and followed by a JSON object.
#include <cstdint>
#include <expected>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/preview_problem.hpp"

namespace talven::projects {

inline constexpr std::string_view kPreviewProblemMark = "talven-preview {";
// Only the end of a long log is read: the latest build and recent reports are there.
inline constexpr std::uint64_t kProblemLogWindow = 256 * 1024;
inline constexpr std::size_t kLogTailLines = 30;
inline constexpr std::size_t kMaxPageProblems = 100;

// Reads problems out of log text that starts at byte `base` of server.log. Build errors count from the
// last "building..." line on (an older failed build was fixed or rebuilt since); page reports are taken
// only in their own kinds, so a page cannot pass its text off as a build error. Terminal colour codes
// and other control characters are removed from everything returned.
[[nodiscard]] PreviewProblems parse_server_log(std::string_view text, std::uint64_t base);

// The project's problems now; a project without server.log has none. NotFound for an unknown id,
// IoError when the log cannot be read.
[[nodiscard]] std::expected<PreviewProblems, ProjectError> get_preview_problems(const AppContext& ctx, std::string_view id);

}  // namespace talven::projects
