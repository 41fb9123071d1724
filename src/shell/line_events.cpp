#include "shell/line_events.hpp"

#include <limits>

namespace talven {

bool is_line_event(std::string_view name) { return name.starts_with("chat-event-"); }

std::shared_ptr<const std::string> line_event_frame(std::string_view name, const Json& payload) {
  if (!payload.is_object() || name.size() > std::numeric_limits<std::uint8_t>::max()) return nullptr;
  auto line = payload.find("line");
  if (line == payload.end() || !line->is_string()) return nullptr;
  Json header = Json::object();
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    if (it.key() != "line") header[it.key()] = it.value();
  }
  const std::string head = dump_compact(header);
  if (head.size() > std::numeric_limits<std::uint16_t>::max()) return nullptr;
  const auto& text = line->get_ref<const std::string&>();
  std::string frame;
  frame.reserve(4 + name.size() + head.size() + text.size());
  frame += static_cast<char>(kLineFrameKind);
  frame += static_cast<char>(name.size());
  frame.append(name);
  frame += static_cast<char>(head.size() >> 8);
  frame += static_cast<char>(head.size() & 0xff);
  frame += head;
  frame += text;
  return std::make_shared<const std::string>(std::move(frame));
}

}  // namespace talven
