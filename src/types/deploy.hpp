#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/json.hpp"

namespace talven {

// Returned immediately by deploy_project when the job starts.
struct DeployStartResult {
  std::string job_id;
  std::string slug;
};
[[nodiscard]] Json to_json(const DeployStartResult& r);

enum class DeployStatus : std::uint8_t { Running, Success, Failed, Cancelled };
[[nodiscard]] std::string_view to_string(DeployStatus s);

// Payload of "deploy-log".
struct DeployLogPayload {
  std::string job_id;
  std::string line;
};
[[nodiscard]] Json to_json(const DeployLogPayload& p);

// Payload of "deploy-status".
struct DeployStatusPayload {
  std::string job_id;
  std::string project_id;
  std::string slug;
  DeployStatus status = DeployStatus::Running;
  std::optional<std::string> error;  // null when none
};
[[nodiscard]] Json to_json(const DeployStatusPayload& p);

}  // namespace talven
