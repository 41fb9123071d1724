#pragma once
// Compile-time facts about the target platform. This header is the one place outside the platform
// implementation folders where the target is tested.
#include <string_view>

namespace talven::platform {

#if defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
inline constexpr std::string_view kExeSuffix = ".exe";
inline constexpr char kPathListSeparator = ';';
inline constexpr std::string_view kDefaultSystemPath = "C:\\Windows\\system32;C:\\Windows";
inline constexpr std::string_view kClaudeInstallerUrl = "https://claude.ai/install.ps1";
inline constexpr std::string_view kFlyctlInstallerUrl = "https://fly.io/install.ps1";
inline constexpr std::string_view kDefaultOpener = "";  // ShellExecuteW
// Where the Node.js archive keeps its runtime and npm, and where `npm --prefix` puts command shims.
inline constexpr std::string_view kNodeBinDir = "node";
inline constexpr std::string_view kNodeModulesDir = "node/node_modules";
inline constexpr std::string_view kNpmGlobalBinDir = "npm-global";
// npm puts global packages straight into the prefix on Windows, under lib/ elsewhere.
inline constexpr std::string_view kNpmGlobalModulesDir = "npm-global/node_modules";
inline constexpr std::string_view kNpmShimSuffix = ".cmd";
#else
inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kExeSuffix = "";
inline constexpr char kPathListSeparator = ':';
inline constexpr std::string_view kDefaultSystemPath = "/usr/local/bin:/usr/bin:/bin";
inline constexpr std::string_view kClaudeInstallerUrl = "https://claude.ai/install.sh";
inline constexpr std::string_view kFlyctlInstallerUrl = "https://fly.io/install.sh";
inline constexpr std::string_view kDefaultOpener = "xdg-open";
inline constexpr std::string_view kNodeBinDir = "node/bin";
inline constexpr std::string_view kNodeModulesDir = "node/lib/node_modules";
inline constexpr std::string_view kNpmGlobalBinDir = "npm-global/bin";
inline constexpr std::string_view kNpmGlobalModulesDir = "npm-global/lib/node_modules";
inline constexpr std::string_view kNpmShimSuffix = "";
#endif

}  // namespace talven::platform
