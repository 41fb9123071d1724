#include "commands/workspaces/bearer.hpp"

#include "commands/auth/auth_file.hpp"

namespace talven::workspaces {

namespace {

template <class Error>
std::expected<std::string, Error> session_token(const AppContext& ctx) {
  auto token = auth::read_session_token(ctx);
  if (!token) return std::unexpected(Error::ServerError(std::move(token.error())));
  if (!*token) return std::unexpected(Error::NotAuthenticated());
  return std::move(**token);
}

}  // namespace

std::expected<std::string, WorkspaceError> workspace_session_token(const AppContext& ctx) {
  return session_token<WorkspaceError>(ctx);
}

std::expected<std::string, DeployError> deploy_session_token(const AppContext& ctx) {
  return session_token<DeployError>(ctx);
}

}  // namespace talven::workspaces
