#pragma once
// The terminal commands: a shell per terminal panel, in a pseudo-terminal opened in the project folder
// with the terminal environment (tool_env.hpp). Output arrives as "pty-output-{id}" events.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::terminal {

// Opens a session of rows x cols running the user's shell; returns its id "pty-{project id}-{uuid}".
// The output starts flowing at once, so a page that wants every byte chooses the id itself (`chosen_id`,
// of that same form) and listens to "pty-output-{id}" before it calls. Errors: ValidationError for a
// chosen id of another form, AlreadyExists for one that is open.
[[nodiscard]] std::expected<std::string, ProjectError> create_pty(AppContext& ctx, const std::string& project_id,
                                                                  const std::string& project_path, std::uint16_t rows,
                                                                  std::uint16_t cols,
                                                                  const std::optional<std::string>& chosen_id = {});
// Queues the bytes for the terminal's writer and returns without waiting for the program to read them;
// the bytes of successive calls are written in the order the calls arrive here.
// NotFound "PTY session {} not found" for an id that is not open.
[[nodiscard]] std::expected<void, ProjectError> write_pty(const std::string& pty_id, std::span<const std::uint8_t> data);
[[nodiscard]] std::expected<void, ProjectError> resize_pty(const std::string& pty_id, std::uint16_t rows,
                                                           std::uint16_t cols);
// Ends the session; an id that is not open is not an error.
void close_pty(const std::string& pty_id);

}  // namespace talven::terminal
