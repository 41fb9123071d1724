#include "types/preferences.hpp"

#include "types/json_read.hpp"

namespace talven {

Json to_json(const AppPreferences& p) {
  Json j = Json::object();
  j["theme"] = p.theme;
  j["language"] = p.language ? Json(*p.language) : Json(nullptr);
  if (p.last_active_project_id) j["last_active_project_id"] = *p.last_active_project_id;
  if (p.onboarding_completed) j["onboarding_completed"] = *p.onboarding_completed;
  if (p.deploy_mode) j["deploy_mode"] = *p.deploy_mode;
  if (p.chat_session_budget_usd) j["chat_session_budget_usd"] = *p.chat_session_budget_usd;
  if (p.keep_servers_running) j["keep_servers_running"] = *p.keep_servers_running;
  return j;
}

std::expected<AppPreferences, std::string> preferences_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct AppPreferences"); !ok) return std::unexpected(ok.error());
  auto theme = required_string(v, "theme");
  if (!theme) return std::unexpected(theme.error());
  auto language = optional_string(v, "language");
  if (!language) return std::unexpected(language.error());
  auto last = optional_string(v, "last_active_project_id");
  if (!last) return std::unexpected(last.error());
  auto onboarding = optional_bool(v, "onboarding_completed");
  if (!onboarding) return std::unexpected(onboarding.error());
  auto deploy_mode = optional_string(v, "deploy_mode");
  if (!deploy_mode) return std::unexpected(deploy_mode.error());
  // A budget that is not a positive number means none: the limit is a convenience, not worth refusing
  // the whole file for.
  std::optional<double> budget;
  if (auto it = v.find("chat_session_budget_usd"); it != v.end() && it->is_number() && it->get<double>() > 0) {
    budget = it->get<double>();
  }
  auto keep_running = optional_bool(v, "keep_servers_running");
  if (!keep_running) return std::unexpected(keep_running.error());
  return AppPreferences{std::move(*theme), std::move(*language), std::move(*last), *onboarding, std::move(*deploy_mode), budget,
                        *keep_running};
}

}  // namespace talven
