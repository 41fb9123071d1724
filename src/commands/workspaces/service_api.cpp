#include "commands/workspaces/service_api.hpp"

#include "utils/http/url.hpp"

namespace talven::workspaces {

namespace {

std::string workspace_url(const Settings& settings, std::string_view id, std::string_view action = {}) {
  std::string url = settings.service_api_base + "/api/workspaces/" + http::encode_path_segment(id);
  if (!action.empty()) url += "/" + std::string(action);
  return url;
}

std::string by_slug_url(const Settings& settings, std::string_view slug, std::string_view action) {
  return settings.service_api_base + "/api/workspaces/by-slug/" + http::encode_path_segment(slug) + "/" +
         std::string(action);
}

http::Request bearer_request(http::Method method, std::string url, std::string_view session_token) {
  http::Request request;
  request.method = method;
  request.url = std::move(url);
  http::set_bearer(request, session_token);
  return request;
}

}  // namespace

http::Request exchange_code_request(const Settings& settings, std::string_view code) {
  http::Request request;
  request.method = http::Method::Post;
  request.url = settings.service_api_base + "/api/auth/desktop/exchange";
  http::set_json_body(request, Json{{"code", code}});
  return request;
}

http::Request list_workspaces_request(const Settings& settings, std::string_view session_token) {
  return bearer_request(http::Method::Get, settings.service_api_base + "/api/workspaces", session_token);
}

http::Request create_workspace_request(const Settings& settings, std::string_view session_token,
                                       std::string_view name, std::string_view agent_template) {
  auto request = bearer_request(http::Method::Post, settings.service_api_base + "/api/workspaces", session_token);
  http::set_json_body(request, Json{{"name", name}, {"template", agent_template}, {"region", "iad"}});
  return request;
}

http::Request start_workspace_request(const Settings& settings, std::string_view session_token, std::string_view id) {
  return bearer_request(http::Method::Post, workspace_url(settings, id, "start"), session_token);
}

http::Request stop_workspace_request(const Settings& settings, std::string_view session_token, std::string_view id) {
  return bearer_request(http::Method::Post, workspace_url(settings, id, "stop"), session_token);
}

http::Request delete_workspace_request(const Settings& settings, std::string_view session_token, std::string_view id) {
  return bearer_request(http::Method::Delete, workspace_url(settings, id), session_token);
}

http::Request deploy_token_request(const Settings& settings, std::string_view session_token, std::string_view slug) {
  return bearer_request(http::Method::Get, by_slug_url(settings, slug, "deploy-token"), session_token);
}

http::Request register_machine_request(const Settings& settings, std::string_view session_token,
                                       std::string_view slug, std::string_view machine_id,
                                       std::chrono::milliseconds timeout) {
  auto request = bearer_request(http::Method::Post, by_slug_url(settings, slug, "register-machine"), session_token);
  http::set_json_body(request, Json{{"machineId", machine_id}});
  request.timeout = timeout;
  return request;
}

}  // namespace talven::workspaces
