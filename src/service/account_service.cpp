#include "service/account_service.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <boost/url/parse_query.hpp>

#include "service/sign_in_page.hpp"
#include "types/ids.hpp"
#include "utils/http/url.hpp"

namespace talven::service {

namespace {

constexpr auto kCodeLifetime = std::chrono::minutes(10);
constexpr auto kSessionLifetime = std::chrono::hours(24 * 30);

HttpResponse json_answer(int status, const Json& body) {
  return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, dump_compact(body)};
}

HttpResponse error_answer(int status, const std::string& message) { return json_answer(status, Json{{"error", message}}); }

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    segments.push_back(http::percent_decode(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

std::map<std::string, std::string> parse_form(std::string_view body) {
  std::map<std::string, std::string> fields;
  auto query = boost::urls::parse_query(body);
  if (!query) return fields;  // a malformed escape: no fields, so the request is refused as incomplete
  const boost::urls::encoding_opts form(true);  // "+" is a space in form bodies
  for (auto param : *query) fields[param.key.decode(form)] = param.value.decode(form);
  return fields;
}

bool is_json(const HttpRequest& request) {
  auto type = request.header("content-type");
  return type && type->starts_with("application/json");
}

// Workspace names become host names under the service domain.
bool valid_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 63 || slug.front() == '-' || slug.back() == '-') return false;
  return std::ranges::all_of(slug, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string random_hex(std::size_t digits) { return new_random_hex_token().substr(0, digits); }

Json deploy_response_json(const StoredWorkspace& w) {
  const Workspace& ws = w.workspace;
  return Json{{"id", ws.id},
              {"slug", ws.slug},
              {"name", ws.name},
              {"template", ws.template_},
              {"region", ws.region},
              {"machineState", ws.machineState},
              {"appName", w.app_name},
              {"machineId", w.machine_id ? Json(*w.machine_id) : Json(nullptr)},
              {"machineToken", nullptr},
              {"deployToken", w.deploy_token},
              {"volumeId", w.volume_id ? Json(*w.volume_id) : Json(nullptr)},
              {"minMachines", 1},
              {"maxMachines", w.max_machines}};
}

}  // namespace

AccountService::AccountService(State state, std::optional<std::filesystem::path> state_file)
    : state_file_(std::move(state_file)), state_(std::move(state)) {}

HttpResponse AccountService::handle(const HttpRequest& request) {
  // Loopback only, and only under its own name: a page elsewhere that rebinds a host name to 127.0.0.1
  // must not reach the API or the control endpoints.
  auto host = request.header("host");
  std::string port = std::to_string(port_.load());
  if (!host || (*host != "127.0.0.1:" + port && *host != "localhost:" + port)) {
    return {403, {{"Content-Type", "text/plain; charset=utf-8"}}, "Forbidden: unexpected Host"};
  }
  std::string_view target(request.target);
  auto question = target.find('?');
  std::string path(target.substr(0, question));
  std::string query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
  auto segments = split_path(path);
  if (!segments.empty() && segments[0] == "__control") return control(request, segments);

  std::optional<AuthState> session;
  {
    std::lock_guard lock(mutex_);
    session = session_for(request);
  }
  control_.record(Json{{"method", request.method},
                       {"path", path},
                       {"query", query},
                       {"user", session ? Json(session->user.id) : Json(nullptr)},
                       {"contentType", request.header("content-type") ? Json(*request.header("content-type")) : Json(nullptr)},
                       {"body", request.body}});

  HttpResponse answer;
  if (auto rule = control_.take_rule(request.method, path)) {
    if (rule->delay.count() > 0) std::this_thread::sleep_for(rule->delay);
    if (rule->status) {
      answer = {*rule->status, {{"Content-Type", rule->content_type}}, rule->body};
      answer.headers.insert(answer.headers.end(), rule->headers.begin(), rule->headers.end());
    } else {
      answer = route(request, path, segments, session);
    }
  } else {
    answer = route(request, path, segments, session);
  }
  std::printf("talven-service: %s %s -> %d\n", request.method.c_str(), path.c_str(), answer.status);
  std::fflush(stdout);
  return answer;
}

HttpResponse AccountService::route(const HttpRequest& request, const std::string& path,
                                   const std::vector<std::string>& segments, const std::optional<AuthState>& session) {
  const std::string& method = request.method;
  if (path == "/auth/desktop-login") {
    if (method == "GET") return {200, {{"Content-Type", "text/html; charset=utf-8"}, {"X-Frame-Options", "DENY"}}, sign_in_page_html()};
    if (method == "POST") return sign_in_form(request);
    return error_answer(405, "Method not allowed");
  }
  if (path == "/api/auth/desktop/exchange") {
    if (method != "POST") return error_answer(405, "Method not allowed");
    return exchange(request);
  }
  if (segments.size() < 2 || segments[0] != "api" || segments[1] != "workspaces") return error_answer(404, "Not found");
  if (!session) return error_answer(401, "Unauthorized");

  const std::size_t n = segments.size();
  if (n == 2) {
    if (method == "GET") return list(*session);
    if (method == "POST") return create(request, *session);
  } else if (n == 3 && method == "DELETE") {
    return remove(*session, segments[2]);
  } else if (n == 4 && method == "POST" && segments[3] == "start") {
    return set_machine_state(*session, segments[2], "started");
  } else if (n == 4 && method == "POST" && segments[3] == "stop") {
    return set_machine_state(*session, segments[2], "stopped");
  } else if (n == 5 && segments[2] == "by-slug") {
    if (method == "GET" && segments[4] == "deploy-token") return deploy_token(*session, segments[3]);
    if (method == "POST" && segments[4] == "register-machine") return register_machine(request, *session, segments[3]);
  }
  return error_answer(404, "Not found");
}

HttpResponse AccountService::control(const HttpRequest& request, const std::vector<std::string>& segments) {
  if (segments.size() != 2) return error_answer(404, "Not found");
  const std::string& what = segments[1];
  if (what == "requests") {
    if (request.method == "GET") return json_answer(200, control_.requests());
    if (request.method == "DELETE") {
      control_.clear_requests();
      return json_answer(200, Json::object());
    }
  } else if (what == "rules") {
    if (request.method == "DELETE") {
      control_.set_rules({});
      return json_answer(200, Json::object());
    }
    if (request.method == "POST") {
      // JSON only: a plain form post from some web page cannot set rules.
      if (!is_json(request)) return error_answer(415, "Content-Type must be application/json");
      auto body = parse_json(request.body);
      if (!body) return error_answer(400, "not JSON: " + body.error());
      auto rules = rules_from_json(*body);
      if (!rules) return error_answer(400, rules.error());
      control_.set_rules(std::move(*rules));
      return json_answer(200, Json::object());
    }
  }
  return error_answer(404, "Not found");
}

HttpResponse AccountService::sign_in_form(const HttpRequest& request) {
  auto fields = parse_form(request.body);
  AuthUser user;
  user.name = fields["name"].empty() ? std::string("Local user") : fields["name"];
  user.email = fields["email"].empty() ? std::string("you@localhost") : fields["email"];
  user.id = "local:" + user.email;
  std::string code = new_random_hex_token();
  {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(codes_, [&](const auto& entry) { return entry.second.expires < now; });
    codes_[code] = PendingCode{std::move(user), now + kCodeLifetime};
  }
  std::string location = "talven://auth?code=" + code;
  // A browser (it asks for HTML) gets the code shown on a page that also follows the link: when the
  // link goes nowhere (no handler, or talven runs in a browser tab), the person can still copy the
  // code. Programs that follow redirects themselves get the bare redirect.
  auto accept = request.header("accept");
  if (accept && accept->find("text/html") != std::string::npos) {
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}, {"X-Frame-Options", "DENY"},
             {"Referrer-Policy", "no-referrer"}},
            sign_in_code_page_html(location, code)};
  }
  return {302,
          {{"Location", location}, {"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
          "Returning to talven: " + location};
}

HttpResponse AccountService::exchange(const HttpRequest& request) {
  auto body = parse_json(request.body);
  if (!body || !body->is_object() || !body->contains("code") || !(*body)["code"].is_string()) {
    return error_answer(400, "Expected a JSON body with a string member \"code\"");
  }
  std::string code = (*body)["code"].get<std::string>();
  AuthState session;
  {
    std::lock_guard lock(mutex_);
    auto it = codes_.find(code);
    // A code works once, and only for a while.
    if (it == codes_.end() || it->second.expires < std::chrono::steady_clock::now()) {
      if (it != codes_.end()) codes_.erase(it);
      return error_answer(400, "Invalid or expired code");
    }
    session.user = std::move(it->second.user);
    codes_.erase(it);
    session.token = new_random_hex_token();
    session.expiresAt = format_rfc3339_utc(std::chrono::floor<std::chrono::seconds>(
        std::chrono::system_clock::now() + kSessionLifetime));
    state_.sessions.push_back(session);
    save();
  }
  return json_answer(200, to_json(session));
}

HttpResponse AccountService::list(const AuthState& session) {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const auto& w : state_.workspaces) {
    if (!w.owner || *w.owner == session.user.id) list.push_back(to_json(w.workspace));
  }
  return json_answer(200, list);
}

HttpResponse AccountService::create(const HttpRequest& request, const AuthState& session) {
  auto body = parse_json(request.body);
  if (!body || !body->is_object()) return error_answer(400, "Expected a JSON object");
  auto text = [&](const char* key, const char* fallback) {
    auto it = body->find(key);
    return it != body->end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
  };
  std::string name = text("name", "");
  if (!valid_slug(name)) {
    return error_answer(400, "Invalid workspace name '" + name +
                                 "': use 1 to 63 lower-case letters, digits and inner hyphens");
  }
  std::lock_guard lock(mutex_);
  if (std::ranges::any_of(state_.workspaces, [&](const auto& w) { return w.workspace.slug == name; })) {
    return error_answer(409, "Workspace name '" + name + "' is already taken");
  }
  StoredWorkspace w;
  std::string now = now_rfc3339_utc();
  w.workspace = Workspace{new_uuid_v4(), name, name, "created", text("region", "iad"), text("template", "claude"),
                          std::nullopt, std::nullopt, std::nullopt, now, now};
  w.owner = session.user.id;
  w.app_name = "talven-" + name;
  w.volume_id = "vol_" + random_hex(16);
  w.deploy_token = "FlyV1 local_" + new_random_hex_token();
  w.max_machines = 1;
  state_.workspaces.push_back(w);
  save();
  return json_answer(201, deploy_response_json(w));
}

HttpResponse AccountService::set_machine_state(const AuthState& session, const std::string& id,
                                               const std::string& machine_state) {
  std::lock_guard lock(mutex_);
  StoredWorkspace* w = visible_workspace(session, id, false);
  if (w == nullptr) return error_answer(404, "Workspace not found");
  w->workspace.machineState = machine_state;
  w->workspace.updatedAt = now_rfc3339_utc();
  save();
  return json_answer(200, to_json(w->workspace));
}

HttpResponse AccountService::remove(const AuthState& session, const std::string& id) {
  std::lock_guard lock(mutex_);
  StoredWorkspace* w = visible_workspace(session, id, false);
  if (w == nullptr) return error_answer(404, "Workspace not found");
  std::erase_if(state_.workspaces, [&](const auto& entry) { return &entry == w; });
  save();
  return json_answer(200, Json{{"deleted", id}});
}

HttpResponse AccountService::deploy_token(const AuthState& session, const std::string& slug) {
  std::lock_guard lock(mutex_);
  StoredWorkspace* w = visible_workspace(session, slug, true);
  if (w == nullptr) return error_answer(404, "Workspace not found");
  // Every deploy gets a fresh token.
  w->deploy_token = "FlyV1 local_" + new_random_hex_token();
  save();
  return json_answer(200, Json{{"deployToken", w->deploy_token},
                               {"appName", w->app_name},
                               {"machineId", w->machine_id ? Json(*w->machine_id) : Json(nullptr)},
                               {"volumeId", w->volume_id ? Json(*w->volume_id) : Json(nullptr)},
                               {"maxMachines", w->max_machines}});
}

HttpResponse AccountService::register_machine(const HttpRequest& request, const AuthState& session,
                                              const std::string& slug) {
  auto body = parse_json(request.body);
  if (!body || !body->is_object() || !body->contains("machineId") || !(*body)["machineId"].is_string()) {
    return error_answer(400, "Expected a JSON body with a string member \"machineId\"");
  }
  std::lock_guard lock(mutex_);
  StoredWorkspace* w = visible_workspace(session, slug, true);
  if (w == nullptr) return error_answer(404, "Workspace not found");
  w->machine_id = (*body)["machineId"].get<std::string>();
  w->workspace.machineState = "started";
  w->workspace.updatedAt = now_rfc3339_utc();
  save();
  return json_answer(200, Json{{"registered", *w->machine_id}});
}

std::optional<AuthState> AccountService::session_for(const HttpRequest& request) {
  auto auth = request.header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  std::string token = auth->substr(7);
  auto now = std::chrono::system_clock::now();
  for (const auto& s : state_.sessions) {
    if (s.token != token) continue;
    auto expires = parse_rfc3339(s.expiresAt);
    if (expires && *expires < now) return std::nullopt;
    return s;
  }
  return std::nullopt;
}

StoredWorkspace* AccountService::visible_workspace(const AuthState& session, const std::string& key, bool by_slug) {
  for (auto& w : state_.workspaces) {
    if ((by_slug ? w.workspace.slug : w.workspace.id) != key) continue;
    if (w.owner && *w.owner != session.user.id) continue;
    return &w;
  }
  return nullptr;
}

void AccountService::save() {
  if (!state_file_) return;
  if (auto saved = save_state(*state_file_, state_); !saved) {
    std::fprintf(stderr, "talven-service: cannot save %s: %s\n", state_file_->string().c_str(), saved.error().c_str());
  }
}

}  // namespace talven::service
