#include "commands/deploy/deploy_script.hpp"

#include <regex>

#include "commands/deploy/app_name.hpp"
#include "utils/platform/script.hpp"

namespace talven::deploy {

bool is_valid_registry_host(std::string_view host) {
  static const std::regex pattern(R"(^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$)");
  return std::regex_match(host.begin(), host.end(), pattern);
}

bool is_valid_volume_id(std::string_view id) {
  static const std::regex pattern(R"(^[A-Za-z0-9_-]+$)");
  return std::regex_match(id.begin(), id.end(), pattern);
}

std::expected<void, DeployError> check_deploy_values(const Settings& settings, std::string_view app_name,
                                                     const std::optional<std::string>& volume_id) {
  if (!is_valid_app_name(app_name)) {
    return std::unexpected(DeployError::ServerError("Invalid Fly.io app name '" + std::string(app_name) +
                                                    "': only letters, digits and inner hyphens are allowed"));
  }
  if (volume_id && !is_valid_volume_id(*volume_id)) {
    return std::unexpected(DeployError::ServerError("Invalid volume id '" + *volume_id +
                                                    "': only letters, digits, '_' and '-' are allowed"));
  }
  if (!is_valid_registry_host(settings.fly_registry)) {
    return std::unexpected(DeployError::ServerError("Invalid Fly.io registry host '" + settings.fly_registry + "'"));
  }
  if (!is_valid_registry_host(settings.base_image_registry)) {
    return std::unexpected(
        DeployError::ServerError("Invalid base image registry host '" + settings.base_image_registry + "'"));
  }
  return {};
}

std::string image_reference(std::string_view fly_registry, std::string_view app_name) {
  return ko_docker_repo(fly_registry, app_name) + ":latest";
}

std::string ko_docker_repo(std::string_view fly_registry, std::string_view app_name) {
  return std::string(fly_registry) + "/" + std::string(app_name);
}

std::string ha_flag(std::uint32_t max_machines) { return max_machines < 2 ? "--ha=false" : ""; }

std::string deploy_script(std::string_view ha_flag, std::string_view image, std::string_view app_name) {
  return platform::chain_commands({
      platform::echo_command("==> Building image with ko..."),
      "ko build --bare -t latest .",
      platform::echo_command("==> Deploying to Fly.io..."),
      "flyctl deploy " + std::string(ha_flag) + " --image " + std::string(image) + " --app " + std::string(app_name),
  });
}

}  // namespace talven::deploy
