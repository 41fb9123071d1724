#pragma once
// Checkpoints: every agent turn commits the project's changes to the project's own git repository, so
// the user can look back at what each turn changed and bring the project back to any earlier state. A
// restore is itself a checkpoint and can be undone the same way.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context.hpp"
#include "types/checkpoint.hpp"
#include "types/errors.hpp"

namespace talven::checkpoints {

// The subject of a checkpoint for the user's request: white space runs as one space, trimmed, at most
// 72 characters (cut with "…").
[[nodiscard]] std::string checkpoint_subject(std::string_view request);

// Commits every change in the project folder `dir` (untracked files included, ignored ones not) as a
// checkpoint of kind "turn" for `request`, holding the project's gate. Nothing when nothing changed or the
// folder is no repository of its own. Returns the new commit's hash, or none; error: the failed git step.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> commit_turn(const std::filesystem::path& dir,
                                                                                 const std::string& email,
                                                                                 std::string_view request);

// True when the repository in `dir` has changes that a checkpoint would commit.
[[nodiscard]] bool has_changes(const std::filesystem::path& dir, const std::string& email);

// The commands. Errors are ProjectError: NotFound "Project {} not found", NotFound "Checkpoint {} not
// found", ValidationError "Invalid checkpoint id: {}", ProcessError for a failed git step (naming it) and
// for a restore asked for while an agent turn still runs in the project.
[[nodiscard]] std::expected<std::vector<Checkpoint>, ProjectError> list_checkpoints(const AppContext& ctx,
                                                                                   std::string_view project_id);
[[nodiscard]] std::expected<CheckpointDiff, ProjectError> checkpoint_diff(const AppContext& ctx,
                                                                         std::string_view project_id,
                                                                         std::string_view checkpoint_id);
// Stops the project's dev server (when it runs), makes the project's files those of the checkpoint except
// the kept ones (keep_list.hpp), commits that as a checkpoint of kind "restore", and starts the server
// again. Uncommitted changes are committed first, so nothing is lost and the restore can be undone.
[[nodiscard]] std::expected<RestoreResult, ProjectError> restore_checkpoint(const AppContext& ctx,
                                                                            std::string_view project_id,
                                                                            std::string_view checkpoint_id);

// Diffs longer than this are cut at a line end.
inline constexpr std::size_t kMaxDiffBytes = std::size_t{1} << 20;

}  // namespace talven::checkpoints
