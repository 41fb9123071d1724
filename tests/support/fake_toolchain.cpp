#include "support/fake_toolchain.hpp"

#include <fstream>
#include <random>
#include <sstream>

#include "support/test_archives.hpp"
#include "utils/hash/sha256.hpp"
#include "utils/platform/toolchain_archives.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

// Incompressible filler, so each archive is big enough to arrive in many chunks.
std::string filler(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(bytes, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

std::string archive_bytes(const platform::ToolArchive& kind, const std::vector<ArchiveEntry>& entries,
                          const fs::path& scratch) {
  auto file = scratch / std::string(kind.saved_as);
  if (kind.zip) {
    write_zip(file, entries);
  } else {
    write_tar_gz(file, entries);
  }
  return read_text(file);
}

HttpReply archive_reply(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.chunk_size = 16 * 1024;
  reply.chunk_delay = std::chrono::milliseconds(1);
  return reply;
}

HttpReply script_reply(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.content_type = "text/plain; charset=utf-8";
  return reply;
}

}  // namespace

std::string FakeToolchain::tool_script(std::string_view name, std::string_view version_line) const {
  std::ostringstream s;
  s << "#!/bin/sh\n"
    << "echo \"" << name << " $*\" >> '" << (control_ / "calls.log").string() << "'\n"
    << "if [ -f '" << (control_ / ("fail-check-" + std::string(name))).string() << "' ]; then\n"
    << "  echo '" << name << ": the installation is broken' >&2\n"
    << "  exit 3\n"
    << "fi\n"
    << "echo '" << version_line << "'\n";
  return s.str();
}

FakeToolchain::FakeToolchain() : control_(root_ / "control") {
  fs::create_directories(control_);
  fs::create_directories(root_ / "scratch");
  const std::string calls = (control_ / "calls.log").string();
  const std::string control = control_.string();

  go_ = archive_bytes(platform::kGoArchive,
                      {ArchiveEntry::directory("go"), ArchiveEntry::directory("go/bin"),
                       ArchiveEntry::executable("go/bin/go", tool_script("go", "go version go1.26.0 linux/amd64")),
                       ArchiveEntry::file("go/VERSION", "go1.26.0\n"),
                       ArchiveEntry::file("go/pkg/filler.bin", filler(256 * 1024, 1))},
                      root_ / "scratch");

  const std::string top(platform::kNodeArchiveFolder);
  std::ostringstream node;
  node << "#!/bin/sh\n"
       << "if [ \"$1\" = \"--version\" ]; then\n"
       << "  echo 'node --version' >> '" << calls << "'\n"
       << "  if [ -f '" << control << "/fail-check-node' ]; then echo 'node: broken' >&2; exit 3; fi\n"
       << "  echo v20.19.2\n"
       << "  exit 0\n"
       << "fi\n"
       // Anything else is a script to run: here always npm-cli.js, itself a shell script.
       << "exec /bin/sh \"$@\"\n";

  // npm-cli.js: `install -g <package> --prefix <dir>`. Refuses to run with the wrong prefix, HOME or
  // node on PATH, as a real install in the wrong environment would go astray.
  std::ostringstream npm;
  npm << "if [ \"$1\" != install ] || [ \"$2\" != -g ] || [ \"$4\" != --prefix ]; then\n"
      << "  echo \"npm ERR! unexpected arguments: $*\" >&2; exit 2\n"
      << "fi\n"
      << "pkg=\"$3\"; prefix=\"$5\"\n"
      << "echo \"npm install -g $pkg\" >> '" << calls << "'\n"
      << "node_dir=$(cd \"$(dirname \"$0\")/../../../..\" && pwd)\n"
      << "tools=$(dirname \"$node_dir\")\n"
      << "if [ \"$prefix\" != \"$tools/npm-global\" ]; then echo \"npm ERR! wrong prefix $prefix\" >&2; exit 1; fi\n"
      << "if [ \"$HOME\" != \"$(cat '" << control << "/home')\" ]; then echo \"npm ERR! HOME is $HOME\" >&2; exit 1; fi\n"
      << "if [ \"$(command -v node)\" != \"$node_dir/bin/node\" ]; then\n"
      << "  echo \"npm ERR! node on PATH is $(command -v node)\" >&2; exit 1\n"
      << "fi\n"
      << "case \"$pkg\" in\n"
      << "  @openai/codex) cli=codex ;;\n"
      << "  @google/gemini-cli) cli=gemini ;;\n"
      << "  *) echo \"npm ERR! 404 Not Found - GET https://registry.npmjs.org/$pkg\" >&2; exit 1 ;;\n"
      << "esac\n"
      << "fail='" << control << "/npm-fail-'$cli\n"
      << "if [ -f \"$fail\" ] && [ \"$(cat \"$fail\")\" -gt 0 ]; then\n"
      << "  echo $(( $(cat \"$fail\") - 1 )) > \"$fail\"\n"
      << "  echo 'npm output before the failure'\n"
      << "  cat '" << control << "/npm-stderr-'$cli >&2\n"
      << "  exit 1\n"
      << "fi\n"
      << "mkdir -p \"$prefix/bin\" \"$prefix/lib/node_modules/$pkg\"\n"
      // The shim, like npm's own `#!/usr/bin/env node` ones, only works with the bundled node on PATH.
      << "{\n"
      << "  echo '#!/bin/sh'\n"
      << "  echo \"if [ \\\"\\$(command -v node)\\\" != '$node_dir/bin/node' ]; then echo 'env: node: not found' >&2; exit 127; fi\"\n"
      << "  sed 1d \"$(dirname \"$0\")/shim-$cli\"\n"
      << "} > \"$prefix/bin/$cli\"\n"
      << "chmod +x \"$prefix/bin/$cli\"\n"
      << "echo 'added 1 package in 1s'\n";

  node_ = archive_bytes(
      platform::kNodeArchive,
      {ArchiveEntry::directory(top), ArchiveEntry::directory(top + "/bin"),
       ArchiveEntry::executable(top + "/bin/node", node.str()),
       ArchiveEntry::file(top + "/lib/node_modules/npm/bin/npm-cli.js", npm.str()),
       ArchiveEntry::file(top + "/lib/node_modules/npm/bin/shim-codex", tool_script("codex", "codex-cli 0.1.0")),
       ArchiveEntry::file(top + "/lib/node_modules/npm/bin/shim-gemini", tool_script("gemini", "0.1.0")),
       ArchiveEntry::symlink(top + "/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js"),
       ArchiveEntry::file(top + "/share/filler.bin", filler(256 * 1024, 2))},
      root_ / "scratch");

  ko_ = archive_bytes(platform::kKoArchive,
                      {ArchiveEntry::executable("ko", tool_script("ko", "0.18.1")),
                       ArchiveEntry::file("LICENSE", "Apache License 2.0\n"),
                       ArchiveEntry::file("README.md", "# ko\n"), ArchiveEntry::file("filler.bin", filler(128 * 1024, 3))},
                      root_ / "scratch");

  server_.serve(go_target(), archive_reply(go_));
  server_.serve(node_target(), archive_reply(node_));
  server_.serve(ko_target(), archive_reply(ko_));

  std::ostringstream claude;
  // Like the vendor's, this installer is a bash script.
  claude << "#!/bin/bash\n"
         << "echo \"claude-installer $0\" >> '" << calls << "'\n"
         << "[ -n \"$BASH_VERSION\" ] || { echo 'this installer needs bash' >&2; exit 1; }\n"
         << "if [ -f '" << control << "/fail-installer-claude' ]; then\n"
         << "  echo 'Installing Claude Code...'\n"
         << "  echo 'Installation failed: could not reach the download server' >&2\n"
         << "  exit 1\n"
         << "fi\n"
         << "if [ \"$HOME\" != \"$(cat '" << control << "/home')\" ]; then echo \"HOME is $HOME\" >&2; exit 1; fi\n"
         << "mkdir -p \"$HOME/.local/bin\"\n"
         << "cat > \"$HOME/.local/bin/claude\" <<'TOOL'\n"
         << tool_script("claude", "2.0.0 (Claude Code)") << "TOOL\n"
         << "chmod +x \"$HOME/.local/bin/claude\"\n"
         << "echo '  Claude Code successfully installed!  '\n";
  server_.serve(std::string(kClaudeInstallerTarget), script_reply(claude.str()));

  std::ostringstream fly;
  fly << "#!/bin/sh\n"
      << "echo \"flyctl-installer $0\" >> '" << calls << "'\n"
      << "home=$(cat '" << control << "/home')\n"
      << "mkdir -p \"$home/.fly/bin\"\n"
      << "cat > \"$home/.fly/bin/flyctl\" <<'TOOL'\n"
      << tool_script("flyctl", "flyctl v0.3.0 linux/amd64") << "TOOL\n"
      << "chmod +x \"$home/.fly/bin/flyctl\"\n"
      << "echo \"flyctl was installed successfully to $home/.fly/bin/flyctl\"\n";
  server_.serve(std::string(kFlyctlInstallerTarget), script_reply(fly.str()));
}

void FakeToolchain::configure(Settings& settings) {
  write_text(control_ / "home", settings.home_dir.string());
  settings.go_download_base = server_.base_url();
  settings.node_download_base = server_.base_url();
  settings.ko_download_base = server_.base_url();
  settings.go_sha256 = go_sha256();
  settings.node_sha256 = node_sha256();
  settings.ko_sha256 = ko_sha256();
  settings.claude_installer_url = server_.url(std::string(kClaudeInstallerTarget));
  settings.claude_installer_sha256.clear();
  settings.flyctl_installer_url = server_.url(std::string(kFlyctlInstallerTarget));
  settings.flyctl_installer_sha256.clear();
}

std::vector<std::string> FakeToolchain::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(control_ / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void FakeToolchain::clear_calls() {
  std::error_code ec;
  fs::remove(control_ / "calls.log", ec);
}

void FakeToolchain::fail_npm(std::string_view cli, int times, const std::string& stderr_text) {
  write_text(control_ / ("npm-fail-" + std::string(cli)), std::to_string(times));
  write_text(control_ / ("npm-stderr-" + std::string(cli)), stderr_text);
}

void FakeToolchain::fail_claude_installer(bool fail) {
  auto marker = control_ / "fail-installer-claude";
  if (fail) {
    write_text(marker, "1");
  } else {
    std::error_code ec;
    fs::remove(marker, ec);
  }
}

void FakeToolchain::fail_check(std::string_view tool, bool fail) {
  auto marker = control_ / ("fail-check-" + std::string(tool));
  if (fail) {
    write_text(marker, "1");
  } else {
    std::error_code ec;
    fs::remove(marker, ec);
  }
}

std::string FakeToolchain::go_sha256() const { return hash::sha256_hex(go_); }
std::string FakeToolchain::node_sha256() const { return hash::sha256_hex(node_); }
std::string FakeToolchain::ko_sha256() const { return hash::sha256_hex(ko_); }

std::string FakeToolchain::go_target() { return std::string(platform::kGoArchive.path); }
std::string FakeToolchain::node_target() { return std::string(platform::kNodeArchive.path); }
std::string FakeToolchain::ko_target() { return std::string(platform::kKoArchive.path); }

}  // namespace talven::testing
