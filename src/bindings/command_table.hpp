#pragma once
// The command surface: exactly these 50 names are registered (the 41 commands of the surface, the
// preferences patch, the two that read the chat history, the preview's problems, the two that find and
// choose the tools installed on the computer, and the three of the project checkpoints); any other name
// is rejected by the shell.
#include <cstdint>
#include <span>
#include <string_view>

#include "bindings/args.hpp"
#include "bindings/reply.hpp"

namespace talven {
class AppContext;
}

namespace talven::bindings {

// Where a command runs: the shell's event-loop thread, or a task on the shared runtime.
enum class RunOn : std::uint8_t { UiThread, Runtime };

using Handler = Reply (*)(AppContext& ctx, const Args& args);

struct CommandSpec {
  std::string_view name;
  RunOn run_on;
  std::span<const ArgSpec> args;
  Handler handler;
};

[[nodiscard]] std::span<const CommandSpec> command_table();

// Looks a command up by name, or null.
[[nodiscard]] const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// The rejection of a command whose module is not part of this build yet.
[[nodiscard]] Reply not_built(std::string_view command);

}  // namespace talven::bindings
