#pragma once
// Every log record names the module that wrote it.
#include <string_view>

namespace talven::log_target {

inline constexpr std::string_view kApp = "talven_lib";
inline constexpr std::string_view kPlatform = "talven_lib::utils::platform";
inline constexpr std::string_view kJob = "talven_lib::utils::platform::job";
inline constexpr std::string_view kAppCommands = "talven_lib::commands::app";
inline constexpr std::string_view kProjects = "talven_lib::commands::projects";
inline constexpr std::string_view kSetup = "talven_lib::commands::setup";
inline constexpr std::string_view kChat = "talven_lib::commands::chat";
inline constexpr std::string_view kTerminal = "talven_lib::commands::terminal";
inline constexpr std::string_view kPreferences = "talven_lib::commands::preferences";
inline constexpr std::string_view kRecovery = "talven_lib::commands::recovery";
inline constexpr std::string_view kNotifications = "talven_lib::commands::notifications";
inline constexpr std::string_view kAuth = "talven_lib::commands::auth";
inline constexpr std::string_view kWorkspaces = "talven_lib::commands::workspaces";
inline constexpr std::string_view kDeploy = "talven_lib::commands::deploy";

}  // namespace talven::log_target
