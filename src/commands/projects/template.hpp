#pragma once
// The Go project template shipped beside the executable, and what the backend knows about it.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::projects {

// The template version new projects record; older projects are brought up to it when their server starts.
inline constexpr std::uint32_t kCurrentTemplateVersion = 3;

inline constexpr std::string_view kTemplateFolderName = "workspace-go";

// The agent instruction files, relative to both the template and a project folder, in sync order.
inline constexpr std::array<std::string_view, 4> kAgentInstructionFiles = {
    ".talven/CLAUDE.md", ".talven/GEMINI.md", ".talven/AGENTS.md", ".talven/CODEX.md"};

// The resource directory's workspace-go (TALVEN_RESOURCE_DIR, else the executable's folder), else the
// source tree's copy for development builds.
[[nodiscard]] std::expected<std::filesystem::path, ProjectError> find_template_dir(const AppContext& ctx);

}  // namespace talven::projects
