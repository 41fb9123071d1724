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
#else
inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kExeSuffix = "";
inline constexpr char kPathListSeparator = ':';
inline constexpr std::string_view kDefaultSystemPath = "/usr/local/bin:/usr/bin:/bin";
inline constexpr std::string_view kClaudeInstallerUrl = "https://claude.ai/install.sh";
inline constexpr std::string_view kFlyctlInstallerUrl = "https://fly.io/install.sh";
inline constexpr std::string_view kDefaultOpener = "xdg-open";
#endif

}  // namespace talven::platform
