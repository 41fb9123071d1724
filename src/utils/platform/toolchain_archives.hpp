#pragma once
// The vendors' archives of the pinned tools for this platform: where each lives on its download site
// (appended to the download base setting), the name it is saved under in ToolsDir, its format, and the
// SHA-256 digest the vendor publishes for it (the default of the digest setting).
#include <string>
#include <string_view>
#include <vector>

namespace talven::platform {

struct ToolArchive {
  std::string_view path;       // on the vendor's download site, beginning with "/"
  std::string_view saved_as;   // file name in ToolsDir
  bool zip;                    // otherwise tar+gzip
  std::string_view sha256;     // published digest; empty when none is known
};

#if defined(_WIN32)
inline constexpr ToolArchive kGoArchive = {"/dl/go1.26.0.windows-amd64.zip", "go.zip", true,
                                           "9bbe0fc64236b2b51f6255c05c4232532b8ecc0e6d2e00950bd3021d8a4d07d4"};
inline constexpr ToolArchive kNodeArchive = {"/dist/v20.19.2/node-v20.19.2-win-x64.zip", "node.zip", true,
                                             "8735c9940b97548f6d9d4dda7cf5fd4471c062f15f44c2b890c9b0b430460feb"};
// The digest of the Windows ko archive is not recorded here yet; set TALVEN_KO_SHA256 to check it.
inline constexpr ToolArchive kKoArchive = {"/ko-build/ko/releases/download/v0.18.1/ko_0.18.1_Windows_x86_64.tar.gz",
                                           "ko.tar.gz", false, ""};
// The top folder of the Node.js archive, renamed to "node" after extraction.
inline constexpr std::string_view kNodeArchiveFolder = "node-v20.19.2-win-x64";
// An installer script fetched by the application: the ending of its temporary file's name (PowerShell
// runs nothing else with -File), and the interpreter with its arguments, the script's path following.
inline constexpr std::string_view kScriptSuffix = ".ps1";
inline std::vector<std::string> script_interpreter(std::string_view /*script*/) {
  return {"powershell", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File"};
}
#else
inline constexpr ToolArchive kGoArchive = {"/dl/go1.26.0.linux-amd64.tar.gz", "go.tar.gz", false,
                                           "aac1b08a0fb0c4e0a7c1555beb7b59180b05dfc5a3d62e40e9de90cd42f88235"};
inline constexpr ToolArchive kNodeArchive = {"/dist/v20.19.2/node-v20.19.2-linux-x64.tar.gz", "node.tar.gz", false,
                                             "eec2c7b9c6ac72e42885a42edfc0503c0e4ee455f855c4a17a6cbcf026656dd5"};
inline constexpr ToolArchive kKoArchive = {"/ko-build/ko/releases/download/v0.18.1/ko_0.18.1_Linux_x86_64.tar.gz",
                                           "ko.tar.gz", false,
                                           "048ab11818089a43b7b74bc554494a79a3fd0d9822c061142e5cd3cf8b30cb27"};
inline constexpr std::string_view kNodeArchiveFolder = "node-v20.19.2-linux-x64";
inline constexpr std::string_view kScriptSuffix = ".sh";
// sh, unless the script's first line asks for bash (the Claude Code installer is meant to be piped into
// bash, the flyctl one into sh).
inline std::vector<std::string> script_interpreter(std::string_view script) {
  auto first_line = script.substr(0, script.find('\n'));
  if (first_line.starts_with("#!") && first_line.find("bash") != std::string_view::npos) return {"bash"};
  return {"sh"};
}
#endif

}  // namespace talven::platform
