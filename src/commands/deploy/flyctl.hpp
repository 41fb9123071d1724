#pragma once
// Every flyctl command line the application runs directly, argument by argument, and how they are run:
// hidden, output captured, nothing added to the environment unless a caller says so. (`flyctl deploy` runs
// inside the deploy script; see deploy_script.hpp.)
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/platform/process.hpp"

namespace talven::deploy::flyctl {

[[nodiscard]] std::vector<std::string> auth_whoami_args();                    // auth whoami
[[nodiscard]] std::vector<std::string> auth_login_args();                     // auth login
[[nodiscard]] std::vector<std::string> auth_token_args();                     // auth token
[[nodiscard]] std::vector<std::string> apps_info_args(std::string_view app);     // apps info <app> --json
[[nodiscard]] std::vector<std::string> apps_create_args(std::string_view app);   // apps create <app> --org personal
[[nodiscard]] std::vector<std::string> apps_destroy_args(std::string_view app);  // apps destroy <app> --yes
[[nodiscard]] std::vector<std::string> machine_list_args(std::string_view app);  // machine list --app <app> --json

// Runs flyctl to completion, hidden, with standard output and error captured.
[[nodiscard]] std::expected<platform::CapturedOutput, platform::SpawnError> run(
    const std::filesystem::path& flyctl, std::vector<std::string> args, platform::EnvOverrides env = {});

}  // namespace talven::deploy::flyctl
