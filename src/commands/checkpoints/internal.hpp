#pragma once
// Steps shared by the checkpoint commands; the callers hold the project's gate where a step says so.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context.hpp"
#include "types/checkpoint.hpp"
#include "types/errors.hpp"
#include "types/project.hpp"

namespace talven::checkpoints {

// `git add -A` then commit_index_locked. Gate held.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> commit_all_locked(
    const std::filesystem::path& dir, const std::string& email, const std::string& subject,
    const std::vector<std::string>& trailers);
// Commits what is staged with `subject` and the trailer lines; none when nothing is staged. Gate held.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> commit_index_locked(
    const std::filesystem::path& dir, const std::string& email, const std::string& subject,
    const std::vector<std::string>& trailers);

// The first-parent history of HEAD (or the one commit `only`), newest first; empty before any commit.
[[nodiscard]] std::expected<std::vector<Checkpoint>, std::string> read_log(const std::filesystem::path& dir,
                                                                          const std::string& email,
                                                                          std::optional<std::string> only);

[[nodiscard]] std::expected<Project, ProjectError> find_project_for(const AppContext& ctx, std::string_view project_id);

// The full hash of a commit named by a hexadecimal (abbreviated) hash.
[[nodiscard]] std::expected<std::string, ProjectError> resolve_checkpoint(const std::filesystem::path& dir,
                                                                          const std::string& email,
                                                                          std::string_view checkpoint_id);

}  // namespace talven::checkpoints
