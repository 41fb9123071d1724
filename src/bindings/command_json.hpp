#pragma once
// The command table as data, for `talven --print-commands`: the UI's command facade is checked against
// it, so the table in command_table.cpp stays the one source of command and argument names.
#include <span>
#include <string_view>

#include "bindings/command_table.hpp"
#include "types/json.hpp"

namespace talven::bindings {

// The name of an argument kind as printed: "text", "textOrNull", "bool", "u16", "bytes", "agentTemplate",
// "preferences", "json".
[[nodiscard]] std::string_view arg_kind_name(ArgKind kind);

// {"commands": [{"name", "args": [{"name", "type"}]}]}, in table order.
[[nodiscard]] Json describe_commands(std::span<const CommandSpec> table);

}  // namespace talven::bindings
