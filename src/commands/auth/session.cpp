#include <chrono>
#include <system_error>

#include "commands/auth/auth_file.hpp"
#include "commands/auth/commands.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"

namespace talven::auth {

namespace fs = std::filesystem;

bool session_has_expired(std::string_view expires_at, SysNanos now) {
  auto instant = parse_rfc3339(expires_at);
  return instant && *instant < now;
}

std::expected<std::optional<AuthState>, AuthError> auth_get_session(const AppContext& ctx) {
  auto path = auth_file_path(ctx);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The metadata cannot be read (in practice: there is no file): signed out.
  if (auto status = fs::status(*path, ec); ec || !fs::exists(status)) return std::optional<AuthState>{};
  auto text = files::read_all(*path);
  if (!text) return std::unexpected(AuthError::IoError("Failed to read auth file: " + text.error()));
  auto value = parse_json(*text, {.reject_duplicate_keys = true});
  if (!value) {
    return std::unexpected(AuthError::IoError("Failed to parse auth file: " + without_input_excerpt(value.error())));
  }
  auto state = auth_state_from_json(*value);
  if (!state) return std::unexpected(AuthError::IoError("Failed to parse auth file: " + without_quoted_values(state.error())));

  if (session_has_expired(state->expiresAt, std::chrono::system_clock::now())) {
    logging::get(log_target::kAuth).info("Auth: session expired, clearing");
    auto again = auth_file_path(ctx);
    if (!again) return std::unexpected(again.error());
    fs::remove(*again, ec);  // a file that cannot be removed is found expired again next time
    return std::optional<AuthState>{};
  }
  return std::optional<AuthState>{std::move(*state)};
}

std::expected<void, AuthError> auth_sign_out(const AppContext& ctx) {
  auto path = auth_file_path(ctx);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (fs::exists(*path, ec)) {
    fs::remove(*path, ec);
    if (ec) return std::unexpected(AuthError::IoError("Failed to delete auth file: " + files::io_reason(ec)));
  }
  logging::get(log_target::kAuth).info("Auth: signed out");
  return {};
}

}  // namespace talven::auth
