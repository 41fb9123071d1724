#include <system_error>

#include "commands/auth/auth_file.hpp"
#include "commands/auth/commands.hpp"
#include "commands/workspaces/service_api.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"
#include "utils/http/client.hpp"

namespace talven::auth {

namespace {

std::expected<AuthState, AuthError> read_exchange_answer(const http::Response& response) {
  if (!response.is_success()) {
    return std::unexpected(AuthError::ExchangeFailed("Server returned " + response.status_line() + ": " + response.text()));
  }
  if (response.body_error) return std::unexpected(AuthError::ExchangeFailed("Failed to parse response: " + *response.body_error));
  auto value = parse_json(response.body, {.reject_duplicate_keys = true});
  if (!value) {
    return std::unexpected(AuthError::ExchangeFailed("Failed to parse response: " + without_input_excerpt(value.error())));
  }
  auto state = auth_state_from_json(*value);
  if (!state) return std::unexpected(AuthError::ExchangeFailed("Failed to parse response: " + state.error()));
  return std::move(*state);
}

std::expected<void, AuthError> persist(const AppContext& ctx, const AuthState& state) {
  auto path = auth_file_path(ctx);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(AuthError::IoError("Failed to create directory: " + files::io_reason(ec)));
  // Written through a temporary file and a rename, both owner-only from the first byte: a write that
  // fails half-way (a full disk) then leaves the previous session as it was instead of a truncated file.
  auto written = files::write_replacing(*path, dump_pretty(to_json(state)), {.owner_only = true});
  if (!written) return std::unexpected(AuthError::IoError("Failed to write auth file: " + written.error().reason));
  return {};
}

}  // namespace

std::expected<AuthState, AuthError> auth_exchange_code(const AppContext& ctx, std::string_view code) {
  auto response = http::send(workspaces::exchange_code_request(ctx.settings(), code));
  if (!response) return std::unexpected(AuthError::NetworkError("Failed to exchange code: " + response.error().message));
  auto state = read_exchange_answer(*response);
  if (!state) return state;
  if (auto saved = persist(ctx, *state); !saved) return std::unexpected(saved.error());
  logging::get(log_target::kAuth).info("Auth: signed in as {}", state->user.email);
  return state;
}

}  // namespace talven::auth
