#include "commands/auth/commands.hpp"
#include "shell/opener.hpp"

namespace talven::auth {

std::string sign_in_url(const Settings& settings) { return settings.service_api_base + "/auth/desktop-login"; }

std::expected<void, AuthError> auth_sign_in(const AppContext& ctx) {
  if (auto opened = shell::open_url(ctx.settings(), sign_in_url(ctx.settings())); !opened) {
    return std::unexpected(AuthError::IoError("Failed to open browser: " + opened.error()));
  }
  return {};
}

}  // namespace talven::auth
