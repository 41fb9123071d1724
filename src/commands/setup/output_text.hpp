#pragma once
// Child output as it appears in setup's log lines and messages.
#include <string>
#include <string_view>

#include "utils/platform/process.hpp"

namespace talven::setup {

// Without leading and trailing white space.
[[nodiscard]] std::string trimmed(std::string_view text);

// "exit status: 1", or "signal: 9" for a child ended by a signal.
[[nodiscard]] std::string describe_exit(const platform::ExitStatus& status);

}  // namespace talven::setup
