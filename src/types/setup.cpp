#include "types/setup.hpp"

namespace talven {

Json to_json(const SetupProgress& p) {
  Json j = Json::object();
  j["step"] = p.step;
  j["progress"] = p.progress;
  j["total_steps"] = p.total_steps;
  j["current_step"] = p.current_step;
  return j;
}

namespace {
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

Json to_json(const LocalTool& t) {
  Json j = Json::object();
  j["tool"] = t.tool;
  j["path"] = optional_text(t.path);
  j["version"] = optional_text(t.version);
  j["problem"] = optional_text(t.problem);
  return j;
}

Json to_json(const LocalToolsReport& r) {
  Json j = Json::object();
  j["usable"] = r.usable;
  j["go_minimum"] = r.go_minimum;
  Json tools = Json::array();
  for (const auto& t : r.tools) tools.push_back(to_json(t));
  j["tools"] = std::move(tools);
  j["chosen"] = r.chosen;
  return j;
}

}  // namespace talven
