#include "types/checkpoint.hpp"

namespace talven {

Json to_json(const Checkpoint& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["message"] = c.message;
  out["created_at"] = c.created_at;
  out["kind"] = c.kind;
  out["restored_from"] = c.restored_from ? Json(*c.restored_from) : Json(nullptr);
  out["files_changed"] = c.files_changed;
  out["insertions"] = c.insertions;
  out["deletions"] = c.deletions;
  return out;
}

Json to_json(const CheckpointDiff& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["diff"] = d.diff;
  out["truncated"] = d.truncated;
  return out;
}

Json to_json(const RestoreResult& r) {
  Json out = Json::object();
  out["checkpoint"] = r.checkpoint ? to_json(*r.checkpoint) : Json(nullptr);
  out["server_pid"] = r.server_pid ? Json(*r.server_pid) : Json(nullptr);
  return out;
}

}  // namespace talven
