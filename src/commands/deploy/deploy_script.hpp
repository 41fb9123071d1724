#pragma once
// The deploy script: build the image with ko (which pushes it to the Fly.io registry), then ship it with
// flyctl, each step only after the one before succeeded:
//
//   ==> Building image with ko...      (printed)
//   ko build --bare -t latest .
//   ==> Deploying to Fly.io...         (printed)
//   flyctl deploy <ha flag> --image <registry>/<app>:latest --app <app>
//
// It is the one command line of the application that an interpreter parses, so every value placed in it
// (and in fly.toml and .ko.yaml) is checked first by check_deploy_values.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/settings.hpp"
#include "types/errors.hpp"

namespace talven::deploy {

// A host name with an optional port ("registry.fly.io", "127.0.0.1:5000").
[[nodiscard]] bool is_valid_registry_host(std::string_view host);
// Letters, digits, "_" and "-" (Fly.io volume ids look like "vol_abc123").
[[nodiscard]] bool is_valid_volume_id(std::string_view id);

// Refuses, with a ServerError naming the value, an app name, volume id or registry host (from settings)
// that does not pass the checks above. Called before anything is written.
[[nodiscard]] std::expected<void, DeployError> check_deploy_values(const Settings& settings,
                                                                   std::string_view app_name,
                                                                   const std::optional<std::string>& volume_id);

// "<registry>/<app>:latest"
[[nodiscard]] std::string image_reference(std::string_view fly_registry, std::string_view app_name);
// KO_DOCKER_REPO: "<registry>/<app>"
[[nodiscard]] std::string ko_docker_repo(std::string_view fly_registry, std::string_view app_name);
// "--ha=false" below two machines (one machine, or none given), empty otherwise.
[[nodiscard]] std::string ha_flag(std::uint32_t max_machines);

// The whole script for this platform's interpreter.
[[nodiscard]] std::string deploy_script(std::string_view ha_flag, std::string_view image, std::string_view app_name);

}  // namespace talven::deploy
