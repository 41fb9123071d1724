#pragma once
// What a deploy reads of its project in projects.json, and the project's link to its deployment
// (`deployed_slug`: the workspace slug of a managed deploy, the app name of an own-account deploy).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::deploy {

struct DeployProjectInfo {
  std::string template_text;  // "claude", "codex" or "gemini"
  std::filesystem::path dir;
  std::optional<std::string> deployed_slug;
};

// Failures (ServerError): "Failed to get app data dir: {}", "Projects file not found",
// "Failed to read projects file: {}", "Failed to parse projects file: {}", "Project not found".
[[nodiscard]] std::expected<DeployProjectInfo, DeployError> read_project_info(const AppContext& ctx,
                                                                             std::string_view project_id);

struct LinkError {
  enum class Step : std::uint8_t { Load, Save } step;
  std::string message;  // the project store's text
};

// Sets (or, with none, clears) the project's `deployed_slug` under the project store's lock. A project
// that no longer exists is left alone and nothing is saved.
[[nodiscard]] std::expected<void, LinkError> set_deployed_slug(const AppContext& ctx, std::string_view project_id,
                                                               std::optional<std::string> slug);

}  // namespace talven::deploy
