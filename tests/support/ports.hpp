#pragma once
// Loopback ports for tests: one nobody listens on, and whether one accepts connections.
#include <cstdint>

namespace talven::testing {

// A loopback TCP port nobody listens on right now (the kernel's pick, so parallel tests do not collide).
[[nodiscard]] std::uint16_t free_port();
// The first of `count` consecutive ports that are free now, for registries that hand out the next port
// to each new project.
[[nodiscard]] std::uint16_t free_port_run(std::uint16_t count);

// True when a TCP connection to 127.0.0.1:<port> is accepted.
[[nodiscard]] bool port_accepts(std::uint16_t port);

}  // namespace talven::testing
