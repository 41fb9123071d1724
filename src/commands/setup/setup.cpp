#include "commands/setup/setup.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <functional>

#include "commands/setup/archive.hpp"
#include "commands/setup/download.hpp"
#include "commands/setup/installers.hpp"
#include "commands/setup/npm.hpp"
#include "commands/setup/progress.hpp"
#include "commands/setup/status.hpp"
#include "commands/setup/tool_check.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/platform/toolchain_archives.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

using Result = std::expected<void, ProjectError>;

// The setup running in this process, if any. A second run_setup while one runs does not start another:
// it waits for the running one and answers with its outcome, so a page that was reloaded mid-setup (and
// calls run_setup again) follows the real progress to the real end instead of hearing "finished" early.
class RunningSetup {
 public:
  struct Ticket {
    bool run;                 // true: the caller runs the setup; false: one is running already
    std::uint64_t generation; // the run to wait for when `run` is false
  };
  Ticket begin() {
    std::lock_guard lock(mutex_);
    if (running_) return {false, generation_};
    running_ = true;
    return {true, generation_};
  }
  void end(const std::expected<void, ProjectError>& outcome) {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      last_outcome_ = outcome;
      ++generation_;
    }
    ended_.notify_all();
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  // Waits until the run a ticket named has ended and gives its outcome.
  std::expected<void, ProjectError> wait_for_outcome(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return generation_ != generation; });
    return last_outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::expected<void, ProjectError> last_outcome_;
};

RunningSetup& running_setup() {
  static auto* instance = new RunningSetup();  // never destroyed: a run may still end during exit
  return *instance;
}

std::expected<ToolRoots, ProjectError> resolve_roots(const AppContext& ctx) {
  auto roots = tool_roots(ctx);
  if (!roots) return std::unexpected(ProjectError::IoError(roots.error()));
  return *roots;
}

struct ArchiveSource {
  std::string_view display;           // "Go": "Go binary exists, verifying..."
  std::string_view downloading;       // progress labels
  std::string_view extracting;
  const std::string& download_base;   // a setting: scheme and host
  const std::string& sha256;          // a setting
  platform::ToolArchive archive;
};

// Steps 2, 3 and 7: download the vendor's archive, check it, unpack it.
//
// The archive is unpacked into a staging folder beside the tools (same file system), and the finished
// tree is renamed into place in one step. A crash or a failure half-way through the extraction therefore
// never leaves a tool folder whose binary exists and would pass for installed on the next run; the
// staging folder of an interrupted run is simply cleared by the next one.
//   target:     the tool's folder in ToolsDir (go, node, ko)
//   top_folder: the archive's top folder that becomes `target` ("go", the Node.js distribution's
//               versioned name), or empty when the archive's entries are the tool folder's content (ko)
Result install_archive(const AppContext& ctx, const ToolRoots& roots, std::uint32_t step, const ArchiveSource& source,
                       const fs::path& binary, const fs::path& target, std::string_view top_folder) {
  auto& log = logging::get(log_target::kSetup);
  std::error_code ec;
  if (fs::exists(binary, ec)) {
    log.info("{} binary exists, verifying...", source.display);
    return {};
  }
  const std::string url = source.download_base + std::string(source.archive.path);
  const fs::path saved = roots.tools / std::string(source.archive.saved_as);
  if (auto downloaded = download_file(ctx, url, saved, {source.downloading, step}); !downloaded) return downloaded;
  // Nothing from the network is unpacked before it is known to be the vendor's archive.
  if (auto verified = verify_sha256(saved, source.sha256, url); !verified) return verified;

  emit_progress(ctx, {source.extracting, step}, 1.0);
  const fs::path staging = roots.tools / (".extract-" + target.filename().string());
  auto io_failure = [](std::string what, const std::error_code& e) {
    return std::unexpected(ProjectError::IoError(std::move(what) + ": " + files::io_reason(e)));
  };
  fs::remove_all(staging, ec);
  if (ec) return io_failure("Failed to clear " + text::path_to_utf8_lossy(staging), ec);
  fs::create_directories(staging, ec);
  if (ec) return io_failure("Failed to create " + text::path_to_utf8_lossy(staging), ec);
  if (auto extracted = extract_archive(saved, staging,
                                       source.archive.zip ? ArchiveFormat::Zip : ArchiveFormat::TarGz);
      !extracted) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return extracted;
  }
  const fs::path built = top_folder.empty() ? staging : staging / std::string(top_folder);
  if (!fs::is_directory(built, ec)) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return std::unexpected(ProjectError::SetupError("The " + std::string(source.display) + " archive has no " +
                                                    std::string(top_folder) + " folder"));
  }
  // Whatever stands in the tool's place (step 1's empty folder, a tree of an older layout) goes first.
  fs::remove_all(target, ec);
  if (ec) return io_failure("Failed to replace " + text::path_to_utf8_lossy(target), ec);
  fs::rename(built, target, ec);
  if (ec) return io_failure("Failed to move " + std::string(source.display) + " into place", ec);
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  return {};
}

// Steps 4, 5, 6 and 8: an installer between "label" at 0 and at 1.0.
Result with_progress(const AppContext& ctx, std::string_view label, std::uint32_t step,
                     const std::function<Result()>& work) {
  emit_progress(ctx, {label, step}, 0.0);
  if (auto done = work(); !done) return done;
  emit_progress(ctx, {label, step}, 1.0);
  return {};
}

struct Step {
  std::uint32_t number;
  std::string_view key;
  std::string_view skip_name;      // "{} already verified, skipping"
  std::string_view already_label;  // progress label when verified earlier
  std::function<Result()> work;
  std::function<Result()> check;
};

Result create_tool_dirs(const AppContext& ctx, const fs::path& tools) {
  constexpr std::string_view kLabel = "Creating directories";
  emit_progress(ctx, {kLabel, 1}, 0.0);
  for (std::string_view name : {"go", "node", "npm-global", "gopath"}) {
    std::error_code ec;
    fs::create_directories(tools / std::string(name), ec);
    if (ec) {
      return std::unexpected(ProjectError::IoError("Failed to create " + std::string(name) + " directory: " +
                                                   files::io_reason(ec)));
    }
  }
  emit_progress(ctx, {kLabel, 1}, 1.0);
  return {};
}

Result run_steps(const AppContext& ctx) {
  auto& log = logging::get(log_target::kSetup);
  auto resolved = resolve_roots(ctx);
  if (!resolved) return std::unexpected(resolved.error());
  const ToolRoots roots = *resolved;
  const fs::path& tools = roots.tools;
  const Settings& settings = ctx.settings();
  SetupStatus status = SetupStatus::read(tools);

  if (auto dirs = create_tool_dirs(ctx, tools); !dirs) return dirs;

  const fs::path go_dir = go_root(tools);
  const fs::path node_folder = node_dir(tools);
  const ArchiveSource go{"Go", "Downloading Go", "Extracting Go", settings.go_download_base, settings.go_sha256,
                         platform::kGoArchive};
  const ArchiveSource node{"Node.js", "Downloading Node.js", "Extracting Node.js", settings.node_download_base,
                           settings.node_sha256, platform::kNodeArchive};
  const ArchiveSource ko{"ko", "Downloading ko", "Extracting ko", settings.ko_download_base, settings.ko_sha256,
                         platform::kKoArchive};

  const Step steps[] = {
      {2, "go", "Go", "Go already installed",
       [&] { return install_archive(ctx, roots, 2, go, go_binary(tools), go_dir, go_dir.filename().string()); },
       [&] { return run_tool_check(go_binary(tools), {"version"}, "Go"); }},
      {3, "node", "Node.js", "Node.js already installed",
       [&] {
         return install_archive(ctx, roots, 3, node, node_binary(tools), node_folder, platform::kNodeArchiveFolder);
       },
       [&] { return run_tool_check(node_binary(tools), {"--version"}, "Node.js"); }},
      {4, "codex", "Codex", "Codex already installed",
       [&] { return with_progress(ctx, "Installing Codex CLI", 4, [&] { return npm_install_global(roots, "@openai/codex"); }); },
       [&] { return check_npm_cli(roots, "codex", "Codex"); }},
      {5, "gemini", "Gemini", "Gemini already installed",
       [&] {
         return with_progress(ctx, "Installing Gemini CLI", 5,
                              [&] { return npm_install_global(roots, "@google/gemini-cli"); });
       },
       [&] { return check_npm_cli(roots, "gemini", "Gemini CLI"); }},
      {6, "flyctl", "flyctl", "flyctl already installed",
       [&] { return with_progress(ctx, "Installing flyctl", 6, [&] { return install_flyctl(ctx); }); },
       [&] { return run_tool_check(flyctl_binary(roots.home), {"version"}, "flyctl"); }},
      {7, "ko", "ko", "ko already installed",
       [&] { return install_archive(ctx, roots, 7, ko, ko_binary(tools), ko_dir(tools), {}); },
       [&] { return run_tool_check(ko_binary(tools), {"version"}, "ko"); }},
      {8, "claude", "Claude Code", "Claude Code already installed",
       [&] { return with_progress(ctx, "Installing Claude Code", 8, [&] { return install_claude_code(ctx); }); },
       [&] { return run_tool_check(claude_binary(roots.home), {"--version"}, "Claude Code"); }},
  };

  for (const Step& step : steps) {
    if (status.verified(step.key)) {
      log.info("{} already verified, skipping", step.skip_name);
      emit_progress(ctx, {step.already_label, step.number}, 1.0);
      continue;
    }
    if (auto done = step.work(); !done) return done;
    if (auto checked = step.check(); !checked) return checked;
    status.record(tools, step.key);
  }
  log.info("Toolchain setup complete — all tools verified");
  return {};
}

}  // namespace

std::expected<void, ProjectError> run_setup(const AppContext& ctx) {
  auto& running = running_setup();
  const auto ticket = running.begin();
  if (!ticket.run) {
    logging::get(log_target::kSetup).warn("run_setup: already running, following the running setup to its end");
    return running.wait_for_outcome(ticket.generation);
  }
  std::expected<void, ProjectError> outcome = std::unexpected(ProjectError::SetupError("Setup ended unexpectedly"));
  try {
    outcome = run_steps(ctx);
  } catch (...) {
    running.end(outcome);
    throw;
  }
  running.end(outcome);
  return outcome;
}

bool setup_running() { return running_setup().running(); }

std::expected<bool, ProjectError> check_setup(const AppContext& ctx) {
  auto tools = tools_dir(ctx);
  if (!tools) return std::unexpected(ProjectError::IoError(tools.error()));
  const SetupStatus status = SetupStatus::read(*tools);
  return status.all_verified() || !status.local_tools().empty();
}

std::expected<void, ProjectError> clear_setup(const AppContext& ctx) {
  auto tools = tools_dir(ctx);
  if (!tools) return std::unexpected(ProjectError::IoError(tools.error()));
  std::error_code ignored;
  fs::remove(setup_status_file(*tools), ignored);
  logging::get(log_target::kSetup).info("Setup state cleared");
  return {};
}

std::expected<std::string, ProjectError> get_tools_dir(const AppContext& ctx) {
  auto tools = tools_dir(ctx);
  if (!tools) return std::unexpected(ProjectError::IoError(tools.error()));
  return text::path_to_utf8_lossy(*tools);
}

}  // namespace talven::setup
