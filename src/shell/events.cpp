#include "shell/events.hpp"

#include "shell/line_events.hpp"

namespace talven {

EventHub::Subscription& EventHub::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    hub_ = other.hub_;
    id_ = other.id_;
    other.hub_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

void EventHub::Subscription::reset() {
  if (hub_ != nullptr) hub_->unsubscribe(id_);
  hub_ = nullptr;
  id_ = 0;
}

EventHub::Subscription EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*listeners_);
  std::uint64_t id = next_id_++;
  next->push_back({id, std::make_shared<const Listener>(std::move(listener))});
  listeners_ = std::move(next);
  return Subscription(this, id);
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>();
  next->reserve(listeners_->size());
  for (const auto& e : *listeners_) {
    if (e.id != id) next->push_back(e);
  }
  listeners_ = std::move(next);
}

const std::shared_ptr<const std::string>& Event::frame() const {
  if (frame_) return frame_;
  // The envelope {"event": name, "payload": payload[, "target": target]} as text, without copying the
  // payload into a new JSON value first (a busy terminal emits thousands of 4096-element arrays a second).
  std::string text = "{\"event\":";
  text += dump_compact(Json(std::string(name)));
  text += ",\"payload\":";
  text += dump_compact(payload);
  if (!target.empty()) {
    text += ",\"target\":";
    text += dump_compact(Json(std::string(target)));
  }
  text += '}';
  frame_ = std::make_shared<const std::string>(std::move(text));
  return frame_;
}

const std::shared_ptr<const std::string>& Event::line_frame() const {
  if (!line_frame_made_) {
    line_frame_made_ = true;
    // An addressed emission keeps its JSON form, which is what carries the target.
    if (target.empty() && is_line_event(name)) line_frame_ = line_event_frame(name, payload);
  }
  return line_frame_;
}

void EventHub::emit(std::string_view name, const Json& payload) { deliver({}, name, payload); }

void EventHub::emit_to(std::string_view target, std::string_view name, const Json& payload) {
  deliver(target, name, payload);
}

void EventHub::deliver(std::string_view target, std::string_view name, const Json& payload) {
  std::shared_ptr<const std::vector<Entry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = listeners_;
  }
  if (snapshot->empty()) return;
  Event event(name, payload, target);
  for (const auto& e : *snapshot) {
    try {
      (*e.listener)(event);
    } catch (...) {
      // A failing listener must not stop delivery to the others, nor reach the emitting command.
    }
  }
}

}  // namespace talven
