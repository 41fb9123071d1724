#include "types/project.hpp"

#include "types/json_read.hpp"

namespace talven {

std::string_view to_string(AgentTemplate t) {
  switch (t) {
    case AgentTemplate::Claude:
      return "claude";
    case AgentTemplate::Codex:
      return "codex";
    case AgentTemplate::Gemini:
      return "gemini";
  }
  return "claude";
}

std::expected<AgentTemplate, std::string> agent_template_from_json(const Json& value) {
  if (!value.is_string()) {
    return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a string");
  }
  const auto& s = value.get_ref<const std::string&>();
  if (s == "claude") return AgentTemplate::Claude;
  if (s == "codex") return AgentTemplate::Codex;
  if (s == "gemini") return AgentTemplate::Gemini;
  return std::unexpected("unknown variant `" + s + "`, expected one of `claude`, `codex`, `gemini`");
}

Json to_json(const Project& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["slug"] = p.slug;
  j["path"] = p.path;
  j["port"] = p.port;
  j["template"] = to_string(p.template_);
  j["go_server_pid"] = p.go_server_pid ? Json(*p.go_server_pid) : Json(nullptr);
  if (p.deployed_slug) j["deployed_slug"] = *p.deployed_slug;
  if (p.template_version) j["template_version"] = *p.template_version;
  j["created_at"] = p.created_at;
  return j;
}

Json to_json(const std::vector<Project>& projects) {
  Json list = Json::array();
  for (const auto& p : projects) list.push_back(to_json(p));
  return list;
}

Json to_json(const ProjectsFile& f) {
  Json j = Json::object();
  j["projects"] = to_json(f.projects);
  j["next_port"] = f.next_port;
  return j;
}

std::expected<Project, std::string> project_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct Project"); !ok) return std::unexpected(ok.error());
  Project p;
  auto id = required_string(v, "id");
  if (!id) return std::unexpected(id.error());
  auto name = required_string(v, "name");
  if (!name) return std::unexpected(name.error());
  auto slug = required_string(v, "slug");
  if (!slug) return std::unexpected(slug.error());
  auto path = required_string(v, "path");
  if (!path) return std::unexpected(path.error());
  auto port = required_u16(v, "port");
  if (!port) return std::unexpected(port.error());
  auto tmpl_it = v.find("template");
  if (tmpl_it == v.end()) return std::unexpected(std::string("missing field `template`"));
  auto tmpl = agent_template_from_json(*tmpl_it);
  if (!tmpl) return std::unexpected(tmpl.error());
  auto pid = optional_u32(v, "go_server_pid");
  if (!pid) return std::unexpected(pid.error());
  auto deployed = optional_string(v, "deployed_slug");
  if (!deployed) return std::unexpected(deployed.error());
  auto version = optional_u32(v, "template_version");
  if (!version) return std::unexpected(version.error());
  auto created = required_string(v, "created_at");
  if (!created) return std::unexpected(created.error());
  p.id = std::move(*id);
  p.name = std::move(*name);
  p.slug = std::move(*slug);
  p.path = std::move(*path);
  p.port = *port;
  p.template_ = *tmpl;
  p.go_server_pid = *pid;
  p.deployed_slug = std::move(*deployed);
  p.template_version = *version;
  p.created_at = std::move(*created);
  return p;
}

std::expected<ProjectsFile, std::string> projects_file_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct ProjectsFile"); !ok) return std::unexpected(ok.error());
  auto list = v.find("projects");
  if (list == v.end()) return std::unexpected(std::string("missing field `projects`"));
  if (!list->is_array()) {
    return std::unexpected("invalid type: " + describe_json_value(*list) + ", expected a sequence");
  }
  ProjectsFile f;
  f.projects.reserve(list->size());
  for (const auto& element : *list) {
    auto p = project_from_json(element);
    if (!p) return std::unexpected(p.error());
    f.projects.push_back(std::move(*p));
  }
  auto next = required_u16(v, "next_port");
  if (!next) return std::unexpected(next.error());
  f.next_port = *next;
  return f;
}

Json to_json(const StartServerResult& r) {
  Json j = Json::object();
  j["pid"] = r.pid;
  j["template_updated_to"] = r.template_updated_to ? Json(*r.template_updated_to) : Json(nullptr);
  j["hot_reload"] = r.hot_reload;
  j["hot_reload_notice"] = r.hot_reload_notice;
  return j;
}

}  // namespace talven
