#include "types/deploy.hpp"

namespace talven {

Json to_json(const DeployStartResult& r) {
  Json j = Json::object();
  j["job_id"] = r.job_id;
  j["slug"] = r.slug;
  return j;
}

std::string_view to_string(DeployStatus s) {
  switch (s) {
    case DeployStatus::Running:
      return "Running";
    case DeployStatus::Success:
      return "Success";
    case DeployStatus::Failed:
      return "Failed";
    case DeployStatus::Cancelled:
      return "Cancelled";
  }
  return "Failed";
}

Json to_json(const DeployLogPayload& p) {
  Json j = Json::object();
  j["job_id"] = p.job_id;
  j["line"] = p.line;
  return j;
}

Json to_json(const DeployStatusPayload& p) {
  Json j = Json::object();
  j["job_id"] = p.job_id;
  j["project_id"] = p.project_id;
  j["slug"] = p.slug;
  j["status"] = to_string(p.status);
  j["error"] = p.error ? Json(*p.error) : Json(nullptr);
  return j;
}

}  // namespace talven
