// Making checkpoints and reading them back: commit_turn, list_checkpoints, checkpoint_diff.
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>

#include "commands/checkpoints/checkpoints.hpp"
#include "commands/checkpoints/gate.hpp"
#include "commands/checkpoints/git_run.hpp"
#include "commands/checkpoints/internal.hpp"
#include "commands/projects/store.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/time.hpp"

namespace talven::checkpoints {

namespace {

constexpr std::size_t kMaxSubjectChars = 72;

// Keeps empty pieces, so the result has one element more than there are separators: "a,,b" split
// at ',' gives "a", "" and "b", and an empty text gives one empty string. parse_record relies on
// this, since a commit without trailers must still yield its empty fields in their places.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// from_chars leaves v untouched when the text does not start with a digit or the number does not
// fit, so such input counts as 0.
std::uint32_t to_count(std::string_view s) {
  std::uint32_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// One record of the log format below: "<hash>\x1f<author time>\x1f<subject>\x1f<kind trailer>\x1f<restored
// from trailer>\x1f<parents>\n", then "\n" and one numstat line per file when the commit changed files.
std::optional<Checkpoint> parse_record(std::string_view record) {
  // Without a newline header_end is npos: substr then takes the whole record as the header, and
  // the numstat part below is skipped.
  const auto header_end = record.find('\n');
  auto fields = split(record.substr(0, header_end), '\x1f');
  if (fields.size() != 6) return std::nullopt;
  Checkpoint c;
  c.id = fields[0];
  c.created_at = format_rfc3339_utc(SysNanos(std::chrono::seconds(to_count(fields[1]))));
  c.message = fields[2];
  const std::string& kind = fields[3];
  // Only these two exact values are taken from the trailer. Every other commit is judged by its
  // parents: none means the root commit, "creation"; otherwise it is a plain "commit".
  if (kind == "turn" || kind == "restore") {
    c.kind = kind;
  } else {
    c.kind = fields[5].empty() ? "creation" : "commit";
  }
  if (c.kind == "restore" && !fields[4].empty()) c.restored_from = fields[4];
  if (header_end != std::string_view::npos) {
    // For example "3\t1\ta.txt" adds one file, three insertions and one deletion. The blank line
    // between header and numstat is passed over.
    for (const auto& line : split(record.substr(header_end + 1), '\n')) {
      if (line.empty()) continue;
      auto cols = split(line, '\t');
      if (cols.size() < 3) continue;
      ++c.files_changed;
      c.insertions += to_count(cols[0]);  // "-" for a binary file counts no lines
      c.deletions += to_count(cols[1]);
    }
  }
  return c;
}

}  // namespace

std::string checkpoint_subject(std::string_view request) {
  std::string flat;
  bool space = false;
  for (char ch : request) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
      // White space is only remembered here and written before the next visible character, so
      // leading and trailing runs vanish: "  fix \n bug " becomes "fix bug".
      space = !flat.empty();
      continue;
    }
    if (space) flat.push_back(' ');
    space = false;
    flat.push_back(ch);
  }
  // Count characters, not bytes: a cut never splits one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    // UTF-8 continuation bytes have the bit form 10xxxxxx. Skipping them counts each character
    // once, at its first byte: "é" is two bytes but one character.
    if ((static_cast<unsigned char>(flat[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxSubjectChars - 1) {
      // i is the first byte of the 72nd character, so the cut keeps 71 whole characters and the
      // ellipsis brings the subject to 72 at most.
      std::string cut = flat.substr(0, i);
      while (!cut.empty() && cut.back() == ' ') cut.pop_back();
      return cut + "…";
    }
    ++chars;
  }
  return flat;
}

bool has_changes(const std::filesystem::path& dir, const std::string& email) {
  if (!is_repository(dir)) return false;
  auto status = run_git(dir, email, {"status", "--porcelain", "--untracked-files=all"});
  // Porcelain status prints one line per changed or untracked path, so any output means changes. A
  // git run that fails also gives false.
  return status && status->ok() && !status->out.empty();
}

std::expected<std::optional<std::string>, std::string> commit_all_locked(const std::filesystem::path& dir,
                                                                         const std::string& email,
                                                                         const std::string& subject,
                                                                         const std::vector<std::string>& trailers) {
  const std::vector<std::string> add{"add", "-A"};
  if (auto r = run_git(dir, email, add); !r || !r->ok()) return std::unexpected(git_failure(add, r));
  return commit_index_locked(dir, email, subject, trailers);
}

std::expected<std::optional<std::string>, std::string> commit_index_locked(const std::filesystem::path& dir,
                                                                           const std::string& email,
                                                                           const std::string& subject,
                                                                           const std::vector<std::string>& trailers) {
  // With --quiet, git diff answers through its exit code: 0 when the index equals HEAD, 1 when it
  // differs. That is why a non-zero code is not treated as a failure here and goes on to the
  // commit.
  const std::vector<std::string> staged{"diff", "--cached", "--quiet"};
  auto check = run_git(dir, email, staged);
  if (!check) return std::unexpected(git_failure(staged, check));
  if (check->exit_code == 0) return std::optional<std::string>();  // nothing to commit
  std::string body;
  for (const auto& t : trailers) body += (body.empty() ? "" : "\n") + t;
  // git refuses an empty message, and checkpoint_subject returns an empty string for a blank
  // request, hence the fallback text.
  std::vector<std::string> commit{"commit", "--quiet", "--no-verify", "-m", subject.empty() ? "Checkpoint" : subject};
  if (!body.empty()) {
    // A second -m becomes a paragraph of its own at the end of the message, which is where git
    // looks for trailers. read_log gets the kind back from there, so the trailer lines must stay
    // together in this last paragraph.
    commit.emplace_back("-m");
    commit.push_back(body);
  }
  if (auto r = run_git(dir, email, commit); !r || !r->ok()) return std::unexpected(git_failure(commit, r));
  // The quiet commit prints no hash, so HEAD is asked for it. The held gate keeps another
  // checkpoint from moving HEAD in between.
  const std::vector<std::string> head{"rev-parse", "HEAD"};
  auto r = run_git(dir, email, head);
  if (!r || !r->ok()) return std::unexpected(git_failure(head, r));
  std::string hash = r->out;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return std::optional<std::string>(hash);
}

std::expected<std::optional<std::string>, std::string> commit_turn(const std::filesystem::path& dir,
                                                                   const std::string& email, std::string_view request) {
  if (!is_repository(dir)) return std::optional<std::string>();
  auto gate = gate_for(dir);
  // Held over staging and committing, so a restore cannot change files or the index halfway. The
  // mutex is not recursive: the caller must not hold this gate already.
  std::lock_guard lock(gate->mutex);
  auto made = commit_all_locked(dir, email, checkpoint_subject(request), {"Talven-Checkpoint: turn"});
  // Two layers are tested: the outer one is false for a failed git step, the inner one when there
  // was nothing to commit.
  if (made && *made) {
    logging::get(log_target::kProjects).info("Checkpoint {} in {}", made->value().substr(0, 12), dir.string());
  }
  return made;
}

std::expected<std::vector<Checkpoint>, std::string> read_log(const std::filesystem::path& dir, const std::string& email,
                                                             std::optional<std::string> only) {
  // git log fails in a repository without commits, so HEAD is checked first and its absence
  // becomes an empty history instead of an error.
  const std::vector<std::string> verify{"rev-parse", "--verify", "--quiet", "HEAD"};
  auto head = run_git(dir, email, verify);
  if (!head) return std::unexpected(git_failure(verify, head));
  if (!head->ok()) return std::vector<Checkpoint>();  // a repository without commits yet
  // The format and parse_record must change together: six fields parted by \x1f, in this order.
  // Without rename detection a moved file counts as two, one deleted and one added.
  std::vector<std::string> log{"log",
                               "--first-parent",
                               "--no-renames",
                               "--numstat",
                               "--format=%x1e%H%x1f%at%x1f%s%x1f%(trailers:key=Talven-Checkpoint,valueonly,separator=%x2C)"
                               "%x1f%(trailers:key=Talven-Restored-From,valueonly,separator=%x2C)%x1f%P"};
  if (only) {
    log.emplace_back("-1");
    log.push_back(*only);
  } else {
    log.emplace_back("HEAD");
  }
  // Ends the revisions, so git never takes the hash or HEAD for a path of the same name.
  log.emplace_back("--");
  auto r = run_git(dir, email, log);
  if (!r || !r->ok()) return std::unexpected(git_failure(log, r));
  std::vector<Checkpoint> out;
  // Each record begins with \x1e, which makes the first piece of the split empty.
  for (const auto& record : split(r->out, '\x1e')) {
    if (record.empty()) continue;
    if (auto c = parse_record(record)) out.push_back(std::move(*c));
  }
  return out;
}

std::expected<Project, ProjectError> find_project_for(const AppContext& ctx, std::string_view project_id) {
  auto file = projects::load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  const Project* p = projects::find_project(*file, project_id);
  if (!p) return std::unexpected(ProjectError::NotFound("Project " + std::string(project_id) + " not found"));
  // Returns a copy, because p points into the project file loaded above, which ends with this
  // function.
  return *p;
}

std::expected<std::string, ProjectError> resolve_checkpoint(const std::filesystem::path& dir, const std::string& email,
                                                            std::string_view checkpoint_id) {
  // Only hexadecimal hashes: the id reaches git's command line, where anything else could be an option or
  // a revision expression.
  bool hex = checkpoint_id.size() >= 4 && checkpoint_id.size() <= 64;
  // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII byte can be.
  for (char ch : checkpoint_id) hex = hex && std::isxdigit(static_cast<unsigned char>(ch));
  if (!hex) return std::unexpected(ProjectError::ValidationError("Invalid checkpoint id: " + std::string(checkpoint_id)));
  // The ^{commit} suffix makes git accept only something that leads to a commit, so the hash of a
  // file or tree is reported as not found.
  const std::vector<std::string> verify{"rev-parse", "--verify", "--quiet", std::string(checkpoint_id) + "^{commit}"};
  auto r = run_git(dir, email, verify);
  if (!r) return std::unexpected(ProjectError::ProcessError(git_failure(verify, r)));
  if (!r->ok()) return std::unexpected(ProjectError::NotFound("Checkpoint " + std::string(checkpoint_id) + " not found"));
  std::string hash = r->out;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

std::expected<std::vector<Checkpoint>, ProjectError> list_checkpoints(const AppContext& ctx,
                                                                     std::string_view project_id) {
  auto project = find_project_for(ctx, project_id);
  if (!project) return std::unexpected(project.error());
  const std::filesystem::path dir(project->path);
  // A folder without its own repository has an empty list, whereas checkpoint_diff answers
  // NotFound for it, since there a particular commit was asked for.
  if (!is_repository(dir)) return std::vector<Checkpoint>();
  auto log = read_log(dir, ctx.settings().git_email, std::nullopt);
  if (!log) return std::unexpected(ProjectError::ProcessError(log.error()));
  return std::move(*log);
}

std::expected<CheckpointDiff, ProjectError> checkpoint_diff(const AppContext& ctx, std::string_view project_id,
                                                           std::string_view checkpoint_id) {
  auto project = find_project_for(ctx, project_id);
  if (!project) return std::unexpected(project.error());
  const std::filesystem::path dir(project->path);
  const std::string& email = ctx.settings().git_email;
  if (!is_repository(dir)) {
    return std::unexpected(ProjectError::NotFound("Checkpoint " + std::string(checkpoint_id) + " not found"));
  }
  auto hash = resolve_checkpoint(dir, email, checkpoint_id);
  if (!hash) return std::unexpected(hash.error());
  // The empty format leaves out the commit header, so the output is the patch alone. External diff
  // and textconv programs set up in the repository are not run.
  const std::vector<std::string> show{"show", "--format=", "--patch", "--no-ext-diff", "--no-textconv",
                                      "--no-renames", "--first-parent", *hash, "--"};
  auto r = run_git(dir, email, show);
  if (!r || !r->ok()) return std::unexpected(ProjectError::ProcessError(git_failure(show, r)));
  CheckpointDiff d{.id = *hash, .diff = std::move(r->out)};
  if (d.diff.size() > kMaxDiffBytes) {
    // Looks backwards from the limit for a line end and keeps it: a newline at index 1000 leaves
    // 1001 bytes. If there is none, the diff becomes empty, still marked as truncated.
    auto cut = d.diff.rfind('\n', kMaxDiffBytes);
    d.diff.resize(cut == std::string::npos ? 0 : cut + 1);
    d.truncated = true;
  }
  return d;
}

}  // namespace talven::checkpoints
