#include "types/setup.hpp"

namespace talven {

Json to_json(const SetupProgress& p) {
  Json j = Json::object();
  j["step"] = p.step;
  j["progress"] = p.progress;
  j["total_steps"] = p.total_steps;
  j["current_step"] = p.current_step;
  return j;
}

}  // namespace talven
