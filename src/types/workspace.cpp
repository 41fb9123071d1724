#include "types/workspace.hpp"

#include "types/json_read.hpp"

namespace talven {

namespace {
Json or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

Json to_json(const Workspace& w) {
  Json j = Json::object();
  j["id"] = w.id;
  j["name"] = w.name;
  j["slug"] = w.slug;
  j["machineState"] = w.machineState;
  j["region"] = w.region;
  j["template"] = w.template_;
  j["errorMessage"] = or_null(w.errorMessage);
  j["suspendedAt"] = or_null(w.suspendedAt);
  j["suspendReason"] = or_null(w.suspendReason);
  j["createdAt"] = w.createdAt;
  j["updatedAt"] = w.updatedAt;
  return j;
}

Json to_json(const std::vector<Workspace>& list) {
  Json out = Json::array();
  for (const auto& w : list) out.push_back(to_json(w));
  return out;
}

std::expected<Workspace, std::string> workspace_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct Workspace"); !ok) return std::unexpected(ok.error());
  Workspace w;
  for (auto [key, field] : {std::pair{"id", &w.id}, {"name", &w.name}, {"slug", &w.slug},
                            {"machineState", &w.machineState}, {"region", &w.region},
                            {"template", &w.template_}, {"createdAt", &w.createdAt},
                            {"updatedAt", &w.updatedAt}}) {
    auto s = required_string(v, key);
    if (!s) return std::unexpected(s.error());
    *field = std::move(*s);
  }
  for (auto [key, field] : {std::pair{"errorMessage", &w.errorMessage}, {"suspendedAt", &w.suspendedAt},
                            {"suspendReason", &w.suspendReason}}) {
    auto s = optional_string(v, key);
    if (!s) return std::unexpected(s.error());
    *field = std::move(*s);
  }
  return w;
}

std::expected<DeployResponse, std::string> deploy_response_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct DeployResponse"); !ok) return std::unexpected(ok.error());
  DeployResponse r;
  auto id = required_string(v, "id");
  if (!id) return std::unexpected(id.error());
  auto slug = required_string(v, "slug");
  if (!slug) return std::unexpected(slug.error());
  r.id = std::move(*id);
  r.slug = std::move(*slug);
  for (auto [key, field] : {std::pair{"name", &r.name}, {"template", &r.template_}, {"region", &r.region},
                            {"machineState", &r.machineState}, {"appName", &r.appName},
                            {"machineId", &r.machineId}, {"machineToken", &r.machineToken},
                            {"deployToken", &r.deployToken}, {"volumeId", &r.volumeId}}) {
    auto s = optional_string(v, key);
    if (!s) return std::unexpected(s.error());
    *field = std::move(*s);
  }
  for (auto [key, field] : {std::pair{"minMachines", &r.minMachines}, {"maxMachines", &r.maxMachines}}) {
    auto n = optional_u32(v, key);
    if (!n) return std::unexpected(n.error());
    *field = *n;
  }
  return r;
}

}  // namespace talven
