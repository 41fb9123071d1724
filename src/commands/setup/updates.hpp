#pragma once
// Silent refresh of the agent CLIs at start, once setup is complete. Go, Node.js, ko and flyctl are
// pinned and never updated here.
#include <expected>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::setup {

// Reinstalls Codex and Gemini CLI through npm (which leaves an up-to-date package alone) and re-runs the
// Claude Code installer, one after the other. Each failure is logged as a warning and the next update
// runs; the command only fails when ToolsDir cannot be resolved. Emits no events and leaves the setup
// status alone.
[[nodiscard]] std::expected<void, ProjectError> update_tools(const AppContext& ctx);

}  // namespace talven::setup
