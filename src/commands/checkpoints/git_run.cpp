/*
 * Builds and runs one git command for the checkpoint code and turns its outcome into values or
 * error text. run_git puts fixed configuration overrides and an identity around the caller's
 * arguments, waits for the captured result, and git_failure later words whatever went wrong with
 * it.
 */
#include "commands/checkpoints/git_run.hpp"

#include <system_error>

#include "utils/platform/null_device.hpp"
#include "utils/platform/process.hpp"

namespace talven::checkpoints {

namespace {

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::expected<GitRun, std::string> run_git(const std::filesystem::path& dir, const std::string& email,
                                           std::vector<std::string> args) {
  std::vector<std::string> argv{"-c", std::string("core.hooksPath=") + platform::kNullDevice,
                                "-c", "core.fsmonitor=false",
                                "-c", "commit.gpgSign=false",
                                "-c", "tag.gpgSign=false",
                                "-c", "log.showSignature=false",
                                "-c", "color.ui=false"};
  // The -c overrides must stand before the subcommand, so the caller's arguments go last. They are
  // moved out of this function's own copy; callers keep theirs to pass to git_failure.
  argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  platform::SpawnOptions options;
  options.program = "git";
  options.args = std::move(argv);
  options.cwd = dir;
  options.hidden = true;
  options.env = {
      {"GIT_AUTHOR_NAME", kAuthorName},   {"GIT_AUTHOR_EMAIL", email},
      {"GIT_COMMITTER_NAME", kAuthorName}, {"GIT_COMMITTER_EMAIL", email},
      // The repository is the project folder itself, whatever the application was started with.
      {"GIT_DIR", std::nullopt},          {"GIT_WORK_TREE", std::nullopt},
      {"GIT_INDEX_FILE", std::nullopt},   {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_PAGER", "cat"},               {"GIT_EXTERNAL_DIFF", std::nullopt},
  };
  auto ran = platform::run_captured(std::move(options));
  // Only a failed run becomes an error here. A non-zero exit is still a value, so callers test
  // both the expected and ok().
  if (!ran) return std::unexpected(ran.error().reason);
  return GitRun{ran->status.code_or_minus_one(), std::move(ran->stdout_text), std::move(ran->stderr_text)};
}

std::string git_failure(const std::vector<std::string>& args, const std::expected<GitRun, std::string>& run) {
  const std::string what = "git " + (args.empty() ? std::string() : args.front());
  if (!run) return "Failed to run " + what + ": " + run.error();
  std::string reason = trimmed(run->err);
  // Some commands fail without writing to standard error; the exit code then stands in as the
  // reason.
  if (reason.empty()) reason = "exit code " + std::to_string(run->exit_code);
  return what + " failed: " + reason;
}

bool is_repository(const std::filesystem::path& dir) {
  std::error_code ec;
  // `.git` may be a directory or a file, as in a linked worktree. With the error code, an
  // unreadable path gives false and does not throw.
  return std::filesystem::exists(dir / ".git", ec);
}

}  // namespace talven::checkpoints
