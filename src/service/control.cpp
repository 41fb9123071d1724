#include "service/control.hpp"

namespace talven::service {

std::expected<std::vector<AnswerRule>, std::string> rules_from_json(const Json& value) {
  const Json* list = &value;
  if (value.is_object() && value.contains("rules")) list = &value["rules"];
  if (!list->is_array()) return std::unexpected(std::string("expected {\"rules\": [...]}"));
  std::vector<AnswerRule> rules;
  for (const auto& r : *list) {
    if (!r.is_object() || !r.contains("path") || !r["path"].is_string()) {
      return std::unexpected(std::string("every rule needs a string \"path\""));
    }
    AnswerRule rule;
    rule.path = r["path"].get<std::string>();
    if (r.contains("method") && r["method"].is_string()) rule.method = r["method"].get<std::string>();
    if (r.contains("status") && r["status"].is_number_integer()) rule.status = r["status"].get<int>();
    rule.content_type = "text/plain; charset=utf-8";
    if (r.contains("json")) {
      rule.body = dump_compact(r["json"]);
      rule.content_type = "application/json";
    } else if (r.contains("body") && r["body"].is_string()) {
      rule.body = r["body"].get<std::string>();
    }
    if (r.contains("contentType") && r["contentType"].is_string()) rule.content_type = r["contentType"].get<std::string>();
    if (r.contains("headers") && r["headers"].is_object()) {
      for (const auto& [name, value] : r["headers"].items()) {
        if (value.is_string()) rule.headers.emplace_back(name, value.get<std::string>());
      }
    }
    if (r.contains("delayMs") && r["delayMs"].is_number_integer()) {
      rule.delay = std::chrono::milliseconds(r["delayMs"].get<std::int64_t>());
    }
    if (r.contains("times") && r["times"].is_number_integer()) rule.times = r["times"].get<std::int64_t>();
    rules.push_back(std::move(rule));
  }
  return rules;
}

void Control::set_rules(std::vector<AnswerRule> rules) {
  std::lock_guard lock(mutex_);
  rules_ = std::move(rules);
}

std::optional<AnswerRule> Control::take_rule(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->path != path || (it->method && *it->method != method)) continue;
    AnswerRule rule = *it;
    if (it->times && --*it->times <= 0) rules_.erase(it);
    return rule;
  }
  return std::nullopt;
}

void Control::record(Json entry) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(entry));
}

Json Control::requests() const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const auto& r : requests_) list.push_back(r);
  return Json{{"requests", std::move(list)}};
}

void Control::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace talven::service
