#include "lib/settings.hpp"

#include <cstdlib>

#include "utils/platform/known_folders.hpp"
#include "utils/platform/platform_info.hpp"
#include "utils/platform/toolchain_archives.hpp"

namespace talven {

namespace fs = std::filesystem;

namespace {

// Compiled defaults, in one place.
constexpr std::string_view kDefaultServiceApiBase = "https://api.talven.dev";
constexpr std::string_view kDefaultServiceDomain = "talven.dev";
constexpr std::string_view kDefaultFlyAppDomain = "fly.dev";
constexpr std::string_view kDefaultFlyRegistry = "registry.fly.io";
constexpr std::string_view kDefaultBaseImageRegistry = "gcr.io";
constexpr std::string_view kDefaultGitEmail = "projects@talven.dev";
constexpr std::string_view kDefaultGoDownloadBase = "https://go.dev";
constexpr std::string_view kDefaultNodeDownloadBase = "https://nodejs.org";
constexpr std::string_view kDefaultKoDownloadBase = "https://github.com";

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Settings Settings::from_environment() {
  return from_lookup([](std::string_view name) -> std::optional<std::string> {
    std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
  });
}

Settings Settings::from_lookup(const EnvLookup& lookup) {
  Settings s;
  auto get = [&](std::string_view name, std::string_view fallback) {
    auto v = lookup(name);
    return v ? *v : std::string(fallback);
  };

  if (auto dir = lookup("TALVEN_DATA_DIR")) {
    s.app_data_dir = fs::path(*dir);
  } else if (auto roaming = platform::roaming_app_data_folder()) {
    s.app_data_dir = *roaming / std::string(kAppIdentifier);
  } else {
    s.app_data_dir = std::unexpected(roaming.error());
  }

  if (auto dir = lookup("TALVEN_LOG_DIR")) {
    s.log_dir = fs::path(*dir);
  } else if (lookup("TALVEN_DATA_DIR") && s.app_data_dir) {
    // A relocated AppDataDir takes its logs along, so a test or a portable set-up stays in one folder.
    s.log_dir = *s.app_data_dir / "logs";
  } else if (auto local = platform::local_app_data_folder()) {
    s.log_dir = *local / std::string(kAppIdentifier) / "logs";
  } else if (s.app_data_dir) {
    s.log_dir = *s.app_data_dir / "logs";
  }

  if (auto home = lookup("TALVEN_HOME")) {
    s.home_dir = fs::path(*home);
  } else {
    s.home_dir = platform::profile_folder();
  }
  if (auto res = lookup("TALVEN_RESOURCE_DIR")) s.resource_dir = fs::path(*res);

  s.service_api_base = strip_trailing_slashes(get("TALVEN_SERVICE_API_BASE", kDefaultServiceApiBase));
  s.service_domain = get("TALVEN_SERVICE_DOMAIN", kDefaultServiceDomain);
  s.fly_app_domain = get("TALVEN_FLY_APP_DOMAIN", kDefaultFlyAppDomain);
  s.fly_registry = get("TALVEN_FLY_REGISTRY", kDefaultFlyRegistry);
  s.base_image_registry = get("TALVEN_BASE_IMAGE_REGISTRY", kDefaultBaseImageRegistry);
  s.git_email = get("TALVEN_GIT_EMAIL", kDefaultGitEmail);
  s.go_download_base = strip_trailing_slashes(get("TALVEN_GO_DOWNLOAD_BASE", kDefaultGoDownloadBase));
  s.node_download_base = strip_trailing_slashes(get("TALVEN_NODE_DOWNLOAD_BASE", kDefaultNodeDownloadBase));
  s.ko_download_base = strip_trailing_slashes(get("TALVEN_KO_DOWNLOAD_BASE", kDefaultKoDownloadBase));
  // The digests the vendors publish for the pinned archives of this platform.
  s.go_sha256 = get("TALVEN_GO_SHA256", platform::kGoArchive.sha256);
  s.node_sha256 = get("TALVEN_NODE_SHA256", platform::kNodeArchive.sha256);
  s.ko_sha256 = get("TALVEN_KO_SHA256", platform::kKoArchive.sha256);
  s.claude_installer_url = get("TALVEN_CLAUDE_INSTALLER_URL", platform::kClaudeInstallerUrl);
  s.claude_installer_sha256 = get("TALVEN_CLAUDE_INSTALLER_SHA256", "");
  s.flyctl_installer_url = get("TALVEN_FLYCTL_INSTALLER_URL", platform::kFlyctlInstallerUrl);
  s.flyctl_installer_sha256 = get("TALVEN_FLYCTL_INSTALLER_SHA256", "");

  if (auto stall = lookup("TALVEN_DOWNLOAD_STALL_SECONDS")) {
    // Whole seconds, at least one; anything else keeps the default.
    try {
      std::size_t used = 0;
      long seconds = std::stol(*stall, &used);
      if (used == stall->size() && seconds >= 1) s.download_stall_timeout = std::chrono::seconds(seconds);
    } catch (const std::exception&) {
    }
  }

  s.opener = get("TALVEN_OPENER", platform::kDefaultOpener);
  s.ipc_token = lookup("TALVEN_IPC_TOKEN");
  if (auto origin = lookup("TALVEN_DEV_UI_ORIGIN")) s.dev_ui_origins.push_back(strip_trailing_slashes(*origin));
  return s;
}

Settings Settings::for_data_dir(const fs::path& app_data_dir) {
  Settings s = from_lookup([](std::string_view) { return std::nullopt; });
  s.app_data_dir = app_data_dir;
  s.log_dir = app_data_dir / "logs";
  return s;
}

std::string Settings::service_origin() const {
  auto scheme_end = service_api_base.find("://");
  if (scheme_end == std::string::npos) return service_api_base;
  auto path_start = service_api_base.find('/', scheme_end + 3);
  return path_start == std::string::npos ? service_api_base : service_api_base.substr(0, path_start);
}

std::chrono::milliseconds checkpoint_quiet_delay() {
  constexpr std::chrono::milliseconds kDefault{4000};
  const char* text = std::getenv("TALVEN_CHECKPOINT_QUIET_MS");
  if (text == nullptr) return kDefault;
  try {
    std::size_t used = 0;
    const std::string value(text);
    long ms = std::stol(value, &used);
    if (used == value.size() && ms >= 1) return std::chrono::milliseconds(ms);
  } catch (const std::exception&) {
  }
  return kDefault;
}

}  // namespace talven
