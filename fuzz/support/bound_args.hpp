#pragma once
// What the command handlers stand in for during fuzzing: every argument the binder accepted is read
// through its typed getter, as a real handler would. A getter that throws after the binder said yes is a
// binder bug, so it stops the run instead of becoming an ordinary rejection.
#include <string_view>

#include "bindings/args.hpp"
#include "bindings/reply.hpp"

namespace talven::fuzz {

// Reads each argument of the named command; the reply is the command's name.
[[nodiscard]] bindings::Reply read_bound_args(std::string_view command, const bindings::Args& args);

}  // namespace talven::fuzz
