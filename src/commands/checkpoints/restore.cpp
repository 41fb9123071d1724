// restore_checkpoint: the project's files become those of an earlier checkpoint, as a new checkpoint.
#include <mutex>

#include "commands/checkpoints/checkpoints.hpp"
#include "commands/checkpoints/gate.hpp"
#include "commands/checkpoints/git_run.hpp"
#include "commands/checkpoints/internal.hpp"
#include "commands/checkpoints/keep_list.hpp"
#include "commands/projects/dev_server.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::checkpoints {

namespace {

// git's command line stays short on every system whatever the number of files.
constexpr std::size_t kPathsPerRun = 200;

std::expected<void, std::string> run_for_paths(const std::filesystem::path& dir, const std::string& email,
                                               const std::vector<std::string>& head,
                                               const std::vector<std::string>& paths) {
  for (std::size_t i = 0; i < paths.size(); i += kPathsPerRun) {
    std::vector<std::string> args = head;
    args.emplace_back("--");
    for (std::size_t j = i; j < paths.size() && j < i + kPathsPerRun; ++j) args.push_back(":(literal)" + paths[j]);
    auto r = run_git(dir, email, args);
    if (!r || !r->ok()) return std::unexpected(git_failure(args, r));
  }
  return {};
}

// Makes the working tree and the index hold the target's version of every file that differs from HEAD,
// except the kept ones: files the target lacks are removed, the others written from it.
std::expected<void, std::string> bring_back(const std::filesystem::path& dir, const std::string& email,
                                            const std::string& target) {
  std::vector<std::string> diff{"diff", "--name-status", "--no-renames", "-z", "HEAD", target, "--", "."};
  for (auto& spec : keep_pathspecs_of(dir)) diff.push_back(std::move(spec));
  auto listed = run_git(dir, email, diff);
  if (!listed || !listed->ok()) return std::unexpected(git_failure(diff, listed));
  std::vector<std::string> remove;
  std::vector<std::string> write;
  const std::string& out = listed->out;
  std::size_t pos = 0;
  while (pos < out.size()) {
    auto status_end = out.find('\0', pos);
    if (status_end == std::string::npos) break;
    auto path_end = out.find('\0', status_end + 1);
    if (path_end == std::string::npos) break;
    std::string path = out.substr(status_end + 1, path_end - status_end - 1);
    (out[pos] == 'D' ? remove : write).push_back(std::move(path));
    pos = path_end + 1;
  }
  // Removals first: a file of HEAD may stand where the target has a folder.
  if (auto r = run_for_paths(dir, email, {"rm", "--quiet", "-f", "--ignore-unmatch"}, remove); !r) return r;
  return run_for_paths(dir, email, {"checkout", target}, write);
}

}  // namespace

std::expected<RestoreResult, ProjectError> restore_checkpoint(const AppContext& ctx, std::string_view project_id,
                                                              std::string_view checkpoint_id) {
  auto project = find_project_for(ctx, project_id);
  if (!project) return std::unexpected(project.error());
  const std::filesystem::path dir(project->path);
  const std::string& email = ctx.settings().git_email;
  auto& log = logging::get(log_target::kProjects);
  if (!is_repository(dir)) {
    return std::unexpected(ProjectError::NotFound("Checkpoint " + std::string(checkpoint_id) + " not found"));
  }

  auto gate = gate_for(dir);
  std::lock_guard lock(gate->mutex);
  if (gate->turns > 0) {
    return std::unexpected(
        ProjectError::ProcessError("The agent is still working on this project; restore once its turn has ended"));
  }
  auto target = resolve_checkpoint(dir, email, checkpoint_id);
  if (!target) return std::unexpected(target.error());
  auto described = read_log(dir, email, *target);
  if (!described) return std::unexpected(ProjectError::ProcessError(described.error()));
  const std::string target_subject = described->empty() ? *target : described->front().message;

  // What was never committed (edits since the last turn, by hand or by an agent) becomes a checkpoint of
  // its own first: the restore then only moves between checkpoints, and loses nothing.
  if (auto saved = commit_all_locked(dir, email, "Changes before restore", {"Talven-Checkpoint: turn"}); !saved) {
    return std::unexpected(ProjectError::ProcessError(saved.error()));
  }

  // The server goes down while its files change (a half-written tree must not be built and served) and
  // comes back afterwards whatever happened.
  const bool was_running = project->go_server_pid.has_value();
  if (was_running) {
    if (auto stopped = projects::stop_go_server(ctx, project_id); !stopped) {
      log.warn("Restore: stopping the dev server failed: {}", stopped.error().message);
    }
  }
  std::expected<std::optional<std::string>, std::string> made = std::optional<std::string>();
  if (auto brought = bring_back(dir, email, *target); !brought) {
    made = std::unexpected(brought.error());
  } else {
    made = commit_index_locked(dir, email, checkpoint_subject("Restore: " + target_subject),
                               {"Talven-Checkpoint: restore", "Talven-Restored-From: " + *target});
  }
  if (!made) {
    // Everything was committed before the restore began, so HEAD holds the state to go back to; ignored
    // and kept files are not touched by this.
    (void)run_git(dir, email, {"reset", "--quiet", "--hard", "HEAD"});
  }
  RestoreResult result;
  if (was_running) {
    if (auto started = projects::start_go_server(ctx, project_id)) {
      result.server_pid = started->pid;
    } else {
      log.warn("Restore: starting the dev server again failed: {}", started.error().message);
    }
  }
  if (!made) return std::unexpected(ProjectError::ProcessError(made.error()));
  if (*made) {
    log.info("Restored project '{}' to checkpoint {}", project->name, target->substr(0, 12));
    auto entry = read_log(dir, email, **made);
    if (entry && !entry->empty()) result.checkpoint = entry->front();
  }
  return result;
}

}  // namespace talven::checkpoints
