#pragma once
// git as the checkpoints run it: in the project folder, as talven's own identity, with the repository's
// hooks, file-system monitor and signing switched off, so a commit made for the user never runs a
// program the project (or its agent) put into the repository's configuration.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace talven::checkpoints {

inline constexpr const char* kAuthorName = "talven";

struct GitRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  [[nodiscard]] bool ok() const { return exit_code == 0; }
};

// Runs git from the system PATH with `args` in `dir`; author and committer are kAuthorName <email>.
// Error: git could not be started (the system's reason).
[[nodiscard]] std::expected<GitRun, std::string> run_git(const std::filesystem::path& dir, const std::string& email,
                                                         std::vector<std::string> args);

// "git <first arg> failed: <stderr, trimmed>" for a run that exited non-zero, or the start error.
[[nodiscard]] std::string git_failure(const std::vector<std::string>& args, const std::expected<GitRun, std::string>& run);

// True when `dir` is the top of a git repository of its own (holds `.git`), not merely inside one.
[[nodiscard]] bool is_repository(const std::filesystem::path& dir);

}  // namespace talven::checkpoints
