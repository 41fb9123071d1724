#include "commands/terminal/terminal.hpp"

#include "commands/checkpoints/terminal_watch.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/setup/tool_paths.hpp"
#include "commands/terminal/registry.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/ids.hpp"
#include "utils/platform/pty.hpp"

namespace talven::terminal {

namespace {

ProjectError not_found(const std::string& id) { return ProjectError::NotFound("PTY session " + id + " not found"); }

std::string start_failure_message(const platform::PtyStartError& e) {
  switch (e.step) {
    case platform::PtyStartError::Step::Open:
      return "Failed to open PTY: " + e.reason;
    case platform::PtyStartError::Step::Spawn:
      return "Failed to spawn shell: " + e.reason;
    case platform::PtyStartError::Step::Writer:
      return "Failed to get PTY writer: " + e.reason;
    case platform::PtyStartError::Step::Reader:
      return "Failed to get PTY reader: " + e.reason;
  }
  return e.reason;
}

}  // namespace

std::expected<std::string, ProjectError> create_pty(AppContext& ctx, const std::string& project_id,
                                                    const std::string& project_path, std::uint16_t rows,
                                                    std::uint16_t cols, const std::optional<std::string>& chosen_id) {
  const std::string prefix = session_prefix(project_id);
  std::string id;
  if (chosen_id) {
    // The page names the terminal so that it can listen to "pty-output-{id}" before the shell prints its
    // first byte. Only the documented form is taken: it also decides which project's deletion ends it.
    if (!chosen_id->starts_with(prefix) || !is_uuid_text(std::string_view(*chosen_id).substr(prefix.size()))) {
      return std::unexpected(ProjectError::ValidationError("Invalid PTY session id " + *chosen_id + ": expected " +
                                                           prefix + "<uuid>"));
    }
    if (registry().find(*chosen_id)) {
      return std::unexpected(ProjectError::AlreadyExists("PTY session " + *chosen_id + " already exists"));
    }
    id = *chosen_id;
  } else {
    id = prefix + new_uuid_v4();
  }
  auto roots = setup::tool_roots(ctx);
  if (!roots) return std::unexpected(ProjectError::IoError(roots.error()));

  platform::PtyOptions options;
  options.program = platform::default_shell();
  options.env = setup::terminal_env(*roots);
  options.cwd = std::filesystem::path(project_path);
  options.rows = rows;
  options.cols = cols;
  auto pty = platform::start_pty(options);
  if (!pty) return std::unexpected(ProjectError::ProcessError(start_failure_message(pty.error())));

  auto session = std::make_shared<PtySession>(id, std::move(*pty), ctx.events());
  if (!registry().insert_new(session)) {
    // Two creations with one chosen id at the same moment: the later one ends its own shell.
    session->end();
    return std::unexpected(ProjectError::AlreadyExists("PTY session " + id + " already exists"));
  }
  // An agent in the terminal has no visible end of turn: its quiet periods stand for one (checkpoints).
  checkpoints::watch_terminal(id, project_path, ctx.settings().git_email, checkpoint_quiet_delay());
  logging::get(log_target::kTerminal).info("Created PTY session {} for project {}", id, project_id);
  return id;
}

std::expected<void, ProjectError> write_pty(const std::string& pty_id, std::span<const std::uint8_t> data) {
  auto session = registry().find(pty_id);
  if (!session) return std::unexpected(not_found(pty_id));
  // Queued for the session's writer, which writes in arrival order: a shell that is not reading its
  // input stalls only its own writer, never a command thread or another terminal.
  if (auto queued = session->queue_input(data); !queued) {
    return std::unexpected(ProjectError::ProcessError("Failed to write to PTY: " + queued.error()));
  }
  checkpoints::note_terminal_input(pty_id, data);
  return {};
}

std::expected<void, ProjectError> resize_pty(const std::string& pty_id, std::uint16_t rows, std::uint16_t cols) {
  auto session = registry().find(pty_id);
  if (!session) return std::unexpected(not_found(pty_id));
  if (auto resized = session->pty().resize(rows, cols); !resized) {
    return std::unexpected(ProjectError::ProcessError("Failed to resize PTY: " + resized.error()));
  }
  return {};
}

void close_pty(const std::string& pty_id) {
  checkpoints::forget_terminal(pty_id);
  auto session = registry().remove(pty_id);
  if (!session) return;
  session->end();
  logging::get(log_target::kTerminal).info("Closed PTY session {}", pty_id);
}

}  // namespace talven::terminal
