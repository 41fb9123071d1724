#include "commands/setup/tool_env.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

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
  // The computer's own Go knows its root; an inherited GOROOT of another installation would mix the two.
  if (roots.uses_local_tools()) {
    env["GOROOT"] = std::nullopt;
  } else {
    env["GOROOT"] = path_text(go_root(roots.tools));
  }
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

// With the computer's own tools chosen, a profile names the folders of those programs instead (each
// once, in the profile's order); GOPATH stays the private one, so modules and installed Go commands
// stay where they were.
namespace {
std::vector<fs::path> local_dirs(const ToolRoots& r, std::initializer_list<std::string_view> keys,
                                 std::initializer_list<fs::path> then) {
  std::vector<fs::path> out;
  auto add = [&](const fs::path& dir) {
    if (std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(dir);
  };
  for (auto key : keys) {
    if (auto program = r.local_tool(key)) add(program->parent_path());
  }
  for (const auto& dir : then) add(dir);
  return out;
}
}  // namespace

std::vector<fs::path> full_tool_path_dirs(const ToolRoots& r) {
  if (r.uses_local_tools()) {
    return local_dirs(r, {"claude", "node", "codex", "gemini", "go"}, {go_path_bin_dir(r.tools)});
  }
  return {claude_bin_dir(r.home), node_bin_dir(r.tools), npm_global_bin_dir(r.tools), go_bin_dir(r.tools),
          go_path_bin_dir(r.tools)};
}
std::vector<fs::path> go_tool_path_dirs(const ToolRoots& r) {
  if (r.uses_local_tools()) return local_dirs(r, {"go"}, {go_path_bin_dir(r.tools)});
  return {go_bin_dir(r.tools), go_path_bin_dir(r.tools)};
}
std::vector<fs::path> deploy_tool_path_dirs(const ToolRoots& r) {
  if (r.uses_local_tools()) {
    // flyctl's own installer puts it under HomeDir, whichever toolchain is in use.
    return local_dirs(r, {"go", "ko", "flyctl"}, {go_path_bin_dir(r.tools), flyctl_bin_dir(r.home)});
  }
  return {go_bin_dir(r.tools), ko_dir(r.tools), go_path_bin_dir(r.tools), flyctl_bin_dir(r.home)};
}
std::vector<fs::path> node_tool_path_dirs(const ToolRoots& r) {
  if (r.uses_local_tools()) return local_dirs(r, {"node"}, {});
  return {node_bin_dir(r.tools)};
}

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
