#include "commands/setup/tool_env.hpp"

#include <cstdlib>

#include "commands/setup/tool_paths.hpp"
#include "utils/platform/platform_info.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

// Lossy for names that are not valid Unicode: a PATH entry is text.
std::string path_text(const fs::path& p) { return text::path_to_utf8_lossy(p); }

void set_home(EnvOverrides& env, const ToolRoots& roots) {
  if (roots.home.empty()) return;
  env["HOME"] = path_text(roots.home);
  env["USERPROFILE"] = path_text(roots.home);
}

void set_go(EnvOverrides& env, const ToolRoots& roots) {
  env["GOROOT"] = path_text(go_root(roots.tools));
  env["GOPATH"] = path_text(go_path(roots.tools));
}

}  // namespace

std::string compose_tool_path(const std::vector<fs::path>& folders, const std::optional<std::string>& inherited_path) {
  std::string out;
  for (const auto& folder : folders) {
    out += path_text(folder);
    out += platform::kPathListSeparator;
  }
  if (inherited_path && text::is_valid_utf8(*inherited_path)) {
    out += *inherited_path;
  } else {
    out += platform::kDefaultSystemPath;
  }
  return out;
}

std::string compose_tool_path(const std::vector<fs::path>& folders) {
  const char* inherited = std::getenv("PATH");
  return compose_tool_path(folders, inherited == nullptr ? std::nullopt : std::optional<std::string>(inherited));
}

std::vector<fs::path> full_tool_path_dirs(const ToolRoots& r) {
  return {claude_bin_dir(r.home), node_bin_dir(r.tools), npm_global_bin_dir(r.tools), go_bin_dir(r.tools),
          go_path_bin_dir(r.tools)};
}
std::vector<fs::path> go_tool_path_dirs(const ToolRoots& r) { return {go_bin_dir(r.tools), go_path_bin_dir(r.tools)}; }
std::vector<fs::path> deploy_tool_path_dirs(const ToolRoots& r) {
  return {go_bin_dir(r.tools), ko_dir(r.tools), go_path_bin_dir(r.tools), flyctl_bin_dir(r.home)};
}
std::vector<fs::path> node_tool_path_dirs(const ToolRoots& r) { return {node_bin_dir(r.tools)}; }

std::string full_tool_path(const ToolRoots& r) { return compose_tool_path(full_tool_path_dirs(r)); }
std::string go_tool_path(const ToolRoots& r) { return compose_tool_path(go_tool_path_dirs(r)); }
std::string deploy_tool_path(const ToolRoots& r) { return compose_tool_path(deploy_tool_path_dirs(r)); }
std::string node_tool_path(const ToolRoots& r) { return compose_tool_path(node_tool_path_dirs(r)); }

EnvOverrides terminal_env(const ToolRoots& r) {
  EnvOverrides env;
  std::string path = full_tool_path(r);
  env["PATH"] = path;
  env["__TALVEN_PATH"] = path;
  set_go(env, r);
  env["TERM"] = "xterm-256color";
  env["COLORTERM"] = "truecolor";
  set_home(env, r);
  return env;
}

EnvOverrides chat_env(const ToolRoots& r) {
  EnvOverrides env;
  env["PATH"] = full_tool_path(r);
  env["TERM"] = "xterm-256color";
  return env;
}

EnvOverrides dev_server_env(const ToolRoots& r, std::uint16_t port) {
  EnvOverrides env = go_tidy_env(r);
  env["PORT"] = std::to_string(port);
  return env;
}

EnvOverrides go_tidy_env(const ToolRoots& r) {
  EnvOverrides env;
  env["PATH"] = go_tool_path(r);
  set_go(env, r);
  return env;
}

EnvOverrides deploy_env(const ToolRoots& r) {
  EnvOverrides env;
  env["PATH"] = deploy_tool_path(r);
  set_go(env, r);
  set_home(env, r);
  return env;
}

EnvOverrides npm_install_env(const ToolRoots& r) {
  EnvOverrides env;
  env["PATH"] = node_tool_path(r);
  set_home(env, r);
  return env;
}

EnvOverrides npm_shim_env(const ToolRoots& r) {
  EnvOverrides env;
  env["PATH"] = node_tool_path(r);
  return env;
}

EnvOverrides claude_installer_env(const ToolRoots& r) {
  EnvOverrides env;
  set_home(env, r);
  return env;
}

EnvOverrides unchanged_env() { return {}; }

}  // namespace talven::setup
