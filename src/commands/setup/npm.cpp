#include "commands/setup/npm.hpp"

#include <algorithm>
#include <vector>

#include "commands/setup/output_text.hpp"
#include "commands/setup/tool_check.hpp"
#include "commands/setup/tool_env.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/process.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

// npm renames a package folder to ".<name>-<random>" while replacing it; an interrupted install leaves
// that folder behind and the next rename fails with ENOTEMPTY. Scoped packages keep theirs inside the
// scope folder.
void remove_stale_npm_folders(const fs::path& modules) {
  auto& log = logging::get(log_target::kSetup);
  auto remove_dotted_children = [&](const fs::path& dir, bool descend_into_scopes) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return std::vector<fs::path>{};
    std::vector<fs::path> scopes;
    for (const auto& entry : entries) {
      std::error_code type_ec;
      if (!entry.is_directory(type_ec)) continue;
      auto name = entry.path().filename().string();
      if (name.starts_with(".")) {
        log.info("Removing stale npm temp dir: {}", text::path_to_utf8_lossy(entry.path()));
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
      } else if (descend_into_scopes && name.starts_with("@")) {
        scopes.push_back(entry.path());
      }
    }
    return scopes;
  };
  for (const auto& scope : remove_dotted_children(modules, true)) remove_dotted_children(scope, false);
}

std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(text::path_to_utf8_lossy(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
  return out + "]";
}

}  // namespace

std::expected<void, ProjectError> npm_install_global(const ToolRoots& roots, std::string_view package_view) {
  auto& log = logging::get(log_target::kSetup);
  const std::string package(package_view);
  const fs::path prefix = npm_global_dir(roots.tools);

  platform::SpawnOptions options;
  options.program = node_binary(roots.tools);
  options.args = {text::path_to_utf8_lossy(npm_cli_script(roots.tools)), "install", "-g", package, "--prefix", text::path_to_utf8_lossy(prefix)};
  options.env = npm_install_env(roots);
  options.hidden = true;
  // An install can take minutes; if the application ends meanwhile, npm ends with it.
  options.assign_to_job = true;

  log.info("Installing {} globally with bundled npm", package);
  log.info("npm prefix: {}", text::path_to_utf8_lossy(prefix));

  auto run = platform::run_captured(options);
  if (!run) {
    return std::unexpected(ProjectError::ProcessError("Failed to run npm install for " + package + ": " +
                                                      run.error().reason));
  }
  platform::CapturedOutput success = *run;
  if (!run->status.success()) {
    log.error("npm install {} stderr: {}", package, trimmed(run->stderr_text));
    log.error("npm install {} stdout: {}", package, trimmed(run->stdout_text));
    if (run->stderr_text.find("ENOTEMPTY") == std::string::npos) {
      return std::unexpected(ProjectError::ProcessError("npm install " + package + " failed: " +
                                                        trimmed(run->stderr_text)));
    }
    log.warn("npm ENOTEMPTY detected for {}, cleaning stale dirs and retrying", package);
    remove_stale_npm_folders(npm_global_modules_dir(roots.tools));

    auto retry = platform::run_captured(options);
    if (!retry) {
      return std::unexpected(ProjectError::ProcessError("Failed to run npm install retry for " + package + ": " +
                                                        retry.error().reason));
    }
    if (!retry->status.success()) {
      log.error("npm install {} retry failed: {}", package, trimmed(retry->stderr_text));
      return std::unexpected(ProjectError::ProcessError("npm install " + package + " failed after retry: " +
                                                        trimmed(retry->stderr_text)));
    }
    log.info("npm install {} succeeded on retry", package);
    success = *retry;
  }

  log.info("Successfully installed {}: {}", package, trimmed(success.stdout_text));
  log.info("npm-global bin contents: {}", listing(prefix));
  return {};
}

std::expected<void, ProjectError> check_npm_cli(const ToolRoots& roots, std::string_view command,
                                                std::string_view display_name) {
  // A native executable of that name (as some CLIs ship on Windows) runs by itself; npm's own command
  // shim needs the bundled node on PATH.
  const fs::path native = npm_global_dir(roots.tools) / executable_name(command);
  const fs::path shim = npm_cli_shim(roots.tools, command);
  std::error_code ec;
  if (native != shim && fs::is_regular_file(native, ec)) return run_tool_check(native, {"--version"}, display_name);
  if (fs::exists(shim, ec)) return run_tool_check(shim, {"--version"}, display_name, node_tool_path(roots));
  logging::get(log_target::kSetup)
      .error("{} not found at {} or {}", display_name, text::path_to_utf8_lossy(native), text::path_to_utf8_lossy(shim));
  return std::unexpected(ProjectError::SetupError(std::string(display_name) + " was not installed. Binary not found."));
}

}  // namespace talven::setup
