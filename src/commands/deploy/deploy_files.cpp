#include "commands/deploy/deploy_files.hpp"

#include <system_error>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/ids.hpp"
#include "types/json.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"
#include "utils/platform/private_folder.hpp"
#include "utils/text/base64.hpp"
#include "utils/text/utf8.hpp"

namespace talven::deploy {

namespace fs = std::filesystem;

std::string ko_yaml_text(std::string_view base_image_registry) {
  std::string out = "defaultBaseImage: " + std::string(base_image_registry) + "/distroless/static-debian12:nonroot\n";
  out +=
      "builds:\n"
      "  - id: .\n"
      "    flags:\n"
      "      - -tags\n"
      "      - prod\n";
  return out;
}

std::string fly_toml_text(std::string_view app_name, const std::optional<std::string>& volume_id) {
  std::string out = "app = \"" + std::string(app_name) + "\"\n";
  out +=
      "primary_region = \"iad\"\n"
      "\n"
      "[env]\n"
      "  PORT = \"8080\"\n"
      "\n"
      "[http_service]\n"
      "  internal_port = 8080\n"
      "  force_https = true\n"
      "  auto_start_machines = true\n"
      "  auto_stop_machines = \"suspend\"\n"
      "  min_machines_running = 1\n"
      "\n"
      "[[vm]]\n"
      "  size = \"shared-cpu-1x\"\n"
      "  memory = \"256mb\"\n";
  if (volume_id) {
    out += "\n[mounts]\n  source = \"" + *volume_id + "\"\n  destination = \"/home/coder/persist\"\n";
  }
  return out;
}

std::string docker_config_text(std::string_view fly_registry, std::string_view token) {
  Json registry = Json::object();
  registry["auth"] = text::base64_encode("x:" + std::string(token));
  Json auths = Json::object();
  auths[std::string(fly_registry)] = std::move(registry);
  Json config = Json::object();
  config["credsStore"] = "";
  config["auths"] = std::move(auths);
  return dump_compact(config);
}

std::expected<void, DeployError> ensure_ko_yaml(const fs::path& project_dir, std::string_view base_image_registry,
                                                std::string_view log_prefix) {
  fs::path file = project_dir / ".ko.yaml";
  std::error_code ec;
  // Anything already at that name (even a broken link) is the user's own build set-up.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) return {};
  logging::get(log_target::kDeploy)
      .info("{}: injecting .ko.yaml into {}", log_prefix, text::path_to_utf8_lossy(project_dir));
  if (auto written = files::write_in_place(file, ko_yaml_text(base_image_registry)); !written) {
    return std::unexpected(DeployError::ServerError("Failed to write .ko.yaml: " + written.error()));
  }
  return {};
}

std::expected<void, DeployError> write_fly_toml(const fs::path& project_dir, std::string_view app_name,
                                                const std::optional<std::string>& volume_id) {
  if (auto written = files::write_in_place(project_dir / "fly.toml", fly_toml_text(app_name, volume_id)); !written) {
    return std::unexpected(DeployError::ServerError("Failed to write fly.toml: " + written.error()));
  }
  return {};
}

CredentialsDir::~CredentialsDir() {
  if (!path_.empty()) (void)remove_credentials_dir(path_);
}

std::expected<CredentialsDir, DeployError> CredentialsDir::create(std::string_view fly_registry,
                                                                  std::string_view token) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(DeployError::ServerError("Failed to create temp docker config dir: " + files::io_reason(ec)));
  fs::path path = temp / ("talven-deploy-" + new_uuid_v4());
  if (auto made = platform::create_private_folder(path); !made) {
    return std::unexpected(DeployError::ServerError("Failed to create temp docker config dir: " + made.error()));
  }
  CredentialsDir dir(path);
  if (auto written = files::write_in_place(path / "config.json", docker_config_text(fly_registry, token),
                                           {.owner_only = true});
      !written) {
    return std::unexpected(DeployError::ServerError("Failed to write docker config: " + written.error()));
  }
  return dir;
}

fs::path CredentialsDir::release() { return std::exchange(path_, fs::path()); }

std::expected<void, std::string> remove_credentials_dir(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(files::io_reason(ec));
  return {};
}

}  // namespace talven::deploy
