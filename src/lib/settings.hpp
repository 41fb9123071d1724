#pragma once
// The application's settings: compiled defaults, each overridable by an environment variable
// TALVEN_<NAME>. There is no configuration file. Tests build a Settings of their own, or point the
// variables at temporary folders and loopback servers.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

inline constexpr std::string_view kProductName = "talven";
inline constexpr std::string_view kAppIdentifier = "dev.talven.desktop";
inline constexpr std::string_view kAppVersion = "0.1.0";

struct Settings {
  // AppDataDir (TALVEN_DATA_DIR), or why it could not be determined.
  std::expected<std::filesystem::path, std::string> app_data_dir = std::unexpected(std::string("not set"));
  std::filesystem::path log_dir;                      // TALVEN_LOG_DIR
  std::filesystem::path home_dir;                     // TALVEN_HOME; empty when unknown
  std::optional<std::filesystem::path> resource_dir;  // TALVEN_RESOURCE_DIR: the folder holding workspace-go

  std::string service_api_base;     // TALVEN_SERVICE_API_BASE, no trailing slash
  std::string service_domain;       // TALVEN_SERVICE_DOMAIN
  std::string fly_app_domain;       // TALVEN_FLY_APP_DOMAIN
  std::string fly_registry;         // TALVEN_FLY_REGISTRY
  std::string base_image_registry;  // TALVEN_BASE_IMAGE_REGISTRY
  std::string git_email;            // TALVEN_GIT_EMAIL

  std::string go_download_base;    // TALVEN_GO_DOWNLOAD_BASE (scheme and host)
  std::string node_download_base;  // TALVEN_NODE_DOWNLOAD_BASE
  std::string ko_download_base;    // TALVEN_KO_DOWNLOAD_BASE
  std::string go_sha256;           // TALVEN_GO_SHA256
  std::string node_sha256;         // TALVEN_NODE_SHA256
  std::string ko_sha256;           // TALVEN_KO_SHA256
  std::string claude_installer_url;     // TALVEN_CLAUDE_INSTALLER_URL
  std::string claude_installer_sha256;  // TALVEN_CLAUDE_INSTALLER_SHA256 (empty: not checked)
  std::string flyctl_installer_url;     // TALVEN_FLYCTL_INSTALLER_URL
  std::string flyctl_installer_sha256;  // TALVEN_FLYCTL_INSTALLER_SHA256
  // TALVEN_DOWNLOAD_STALL_SECONDS: a tool download that stays below 1 KiB/s for this long is abandoned.
  std::chrono::seconds download_stall_timeout{60};

  // TALVEN_OPENER: the program that opens URLs (default xdg-open on Linux); tests point it at a fake.
  std::string opener;

  std::optional<std::string> ipc_token;  // TALVEN_IPC_TOKEN: fixes the IPC token instead of a fresh one
  std::vector<std::string> dev_ui_origins;  // TALVEN_DEV_UI_ORIGIN: extra WebSocket origin (the UI dev server)

  using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

  // Defaults with the process environment applied.
  [[nodiscard]] static Settings from_environment();
  // Defaults with the given lookup applied (tests).
  [[nodiscard]] static Settings from_lookup(const EnvLookup& lookup);
  // Defaults for a given AppDataDir and nothing from the environment (unit tests).
  [[nodiscard]] static Settings for_data_dir(const std::filesystem::path& app_data_dir);

  // "https://api.example.com/v1" -> "https://api.example.com"
  [[nodiscard]] std::string service_origin() const;
};

// TALVEN_CHECKPOINT_QUIET_MS (whole milliseconds, at least 1; default 4000): how long an agent in a
// project's terminal must have printed nothing before the project's changes are committed as a
// checkpoint. Read from the process environment when a terminal opens.
[[nodiscard]] std::chrono::milliseconds checkpoint_quiet_delay();

}  // namespace talven
