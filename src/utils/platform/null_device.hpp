#pragma once
// The path of the system's empty device, for tools that take a file name where "nothing" is meant.

namespace talven::platform {

#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

}  // namespace talven::platform
