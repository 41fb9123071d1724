#pragma once
#include <string>
#include <system_error>

namespace talven::files {

// The text of an I/O failure as it appears after "Failed to ...: " in messages, e.g.
// "No such file or directory (os error 2)".
[[nodiscard]] std::string io_reason(const std::error_code& ec);

// The same for the current errno.
[[nodiscard]] std::string last_os_error();

}  // namespace talven::files
