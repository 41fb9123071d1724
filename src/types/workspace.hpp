#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "types/json.hpp"

namespace talven {

// A cloud workspace of the signed-in user, passed to the UI as the service sent it.
struct Workspace {
  std::string id;
  std::string name;
  std::string slug;
  std::string machineState;
  std::string region;
  std::string template_;
  std::optional<std::string> errorMessage;   // absent means null
  std::optional<std::string> suspendedAt;
  std::optional<std::string> suspendReason;
  std::string createdAt;
  std::string updatedAt;

  bool operator==(const Workspace&) const = default;
};

[[nodiscard]] Json to_json(const Workspace& w);
[[nodiscard]] Json to_json(const std::vector<Workspace>& list);
[[nodiscard]] std::expected<Workspace, std::string> workspace_from_json(const Json& value);

// The body of the create-workspace endpoint.
struct DeployResponse {
  std::string id;
  std::string slug;
  std::optional<std::string> name;
  std::optional<std::string> template_;
  std::optional<std::string> region;
  std::optional<std::string> machineState;
  std::optional<std::string> appName;
  std::optional<std::string> machineId;
  std::optional<std::string> machineToken;
  std::optional<std::string> deployToken;  // a credential: never log it
  std::optional<std::string> volumeId;
  std::optional<std::uint32_t> minMachines;
  std::optional<std::uint32_t> maxMachines;
};

[[nodiscard]] std::expected<DeployResponse, std::string> deploy_response_from_json(const Json& value);

}  // namespace talven
