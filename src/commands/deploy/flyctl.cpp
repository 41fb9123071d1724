#include "commands/deploy/flyctl.hpp"

namespace talven::deploy::flyctl {

std::vector<std::string> auth_whoami_args() { return {"auth", "whoami"}; }
std::vector<std::string> auth_login_args() { return {"auth", "login"}; }
std::vector<std::string> auth_token_args() { return {"auth", "token"}; }

std::vector<std::string> apps_info_args(std::string_view app) { return {"apps", "info", std::string(app), "--json"}; }

std::vector<std::string> apps_create_args(std::string_view app) {
  return {"apps", "create", std::string(app), "--org", "personal"};
}

std::vector<std::string> apps_destroy_args(std::string_view app) {
  return {"apps", "destroy", std::string(app), "--yes"};
}

std::vector<std::string> machine_list_args(std::string_view app) {
  return {"machine", "list", "--app", std::string(app), "--json"};
}

std::expected<platform::CapturedOutput, platform::SpawnError> run(const std::filesystem::path& flyctl,
                                                                  std::vector<std::string> args,
                                                                  platform::EnvOverrides env) {
  return platform::run_captured({.program = flyctl, .args = std::move(args), .env = std::move(env), .hidden = true});
}

}  // namespace talven::deploy::flyctl
