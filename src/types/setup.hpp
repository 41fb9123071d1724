#pragma once
#include <cstdint>
#include <string>

#include "types/json.hpp"

namespace talven {

// Payload of "setup-progress".
struct SetupProgress {
  std::string step;
  double progress = 0.0;  // 0 when a step starts, a fraction during a download, 1.0 when done
  std::uint32_t total_steps = 8;
  std::uint32_t current_step = 1;
};
[[nodiscard]] Json to_json(const SetupProgress& p);

}  // namespace talven
