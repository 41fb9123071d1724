/*
 * Keeps one Gate per project folder in a process-wide table. gate_for finds or creates it under
 * the table's own mutex, while TurnMark and turn_running lock the gate itself to change or read
 * its turn count.
 */
#include "commands/checkpoints/gate.hpp"

#include <map>
#include <string>

namespace talven::checkpoints {

std::shared_ptr<Gate> gate_for(const std::filesystem::path& project_dir) {
  static std::mutex table_mutex;
  // Never shrinks: one small entry per project folder used in this run.
  static auto* table = new std::map<std::string, std::shared_ptr<Gate>>();
  std::string key = project_dir.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  std::lock_guard lock(table_mutex);
  auto& gate = (*table)[key];
  if (!gate) gate = std::make_shared<Gate>();
  return gate;
}

TurnMark::TurnMark(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {
  std::lock_guard lock(gate_->mutex);
  ++gate_->turns;
}

TurnMark::~TurnMark() {
  std::lock_guard lock(gate_->mutex);
  --gate_->turns;
}

}  // namespace talven::checkpoints

namespace talven::checkpoints {

// Takes the gate's mutex itself, so a caller already holding that gate would deadlock here.
bool turn_running(const std::filesystem::path& project_dir) {
  auto gate = gate_for(project_dir);
  std::lock_guard lock(gate->mutex);
  return gate->turns > 0;
}

}  // namespace talven::checkpoints
