#pragma once
// How a refusal of the service (any status outside 200-299) becomes an error of the caller's kind.
#include <string_view>

#include "types/errors.hpp"
#include "types/json.hpp"
#include "utils/http/client.hpp"

namespace talven::workspaces {

// The refusal body as JSON: the parsed body, or {"error": "Empty response body"} when it is empty or
// not JSON (an HTML error page, for instance).
[[nodiscard]] Json failure_body_value(std::string_view body);
// The same for an answer; a body that could not be read counts as empty.
[[nodiscard]] Json failure_body_value(const http::Response& response);

// 401 NotAuthenticated, 404 NotFound, anything else ServerError with the body's string member "error"
// or "Server error (no details)".
[[nodiscard]] WorkspaceError map_workspace_failure(int status, const Json& body_value);
[[nodiscard]] WorkspaceError map_workspace_failure(const http::Response& response);

// For the create-workspace and deploy-token endpoints: 401 NotAuthenticated, 409 SlugTaken, anything
// else ServerError. The message is the string member "error", else the body itself when it is a JSON
// string, else "Server error (no details)". Callers log the refusal first (deploy_calls.hpp does).
[[nodiscard]] DeployError map_deploy_failure(int status, const Json& body_value);
[[nodiscard]] DeployError map_deploy_failure(const http::Response& response);

}  // namespace talven::workspaces
