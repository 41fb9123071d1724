#pragma once
#include <cstddef>
#include <span>

namespace talven::platform {

// Fills the buffer from the operating system's secure random source (getrandom on Linux,
// BCryptGenRandom on Windows). Aborts the process if the source fails: every caller (identifiers,
// tokens) would otherwise hand out predictable values.
void secure_random_bytes(std::span<std::byte> out);

}  // namespace talven::platform
