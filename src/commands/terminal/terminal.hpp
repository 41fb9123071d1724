#pragma once
// The terminal commands: a shell per terminal panel, in a pseudo-terminal opened in the project folder
// with the terminal environment (tool_env.hpp). Output arrives as "pty-output-{id}" events.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::terminal {

// Opens a session of rows x cols running the user's shell; returns its id "pty-{project id}-{uuid}".
[[nodiscard]] std::expected<std::string, ProjectError> create_pty(AppContext& ctx, const std::string& project_id,
                                                                  const std::string& project_path, std::uint16_t rows,
                                                                  std::uint16_t cols);
// NotFound "PTY session {} not found" for an id that is not open.
[[nodiscard]] std::expected<void, ProjectError> write_pty(const std::string& pty_id, std::span<const std::uint8_t> data);
[[nodiscard]] std::expected<void, ProjectError> resize_pty(const std::string& pty_id, std::uint16_t rows,
                                                           std::uint16_t cols);
// Ends the session; an id that is not open is not an error.
void close_pty(const std::string& pty_id);

}  // namespace talven::terminal
