#include "types/chat.hpp"

namespace talven {

Json to_json(const ChatLinePayload& p) {
  Json j = Json::object();
  j["session_id"] = p.session_id;
  j["line"] = p.line;
  return j;
}

Json to_json(const ChatDonePayload& p) {
  Json j = Json::object();
  j["session_id"] = p.session_id;
  j["exit_code"] = p.exit_code;
  return j;
}

}  // namespace talven
