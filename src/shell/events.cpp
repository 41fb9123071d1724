#include "shell/events.hpp"

#include <algorithm>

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

EventHub::Subscription EventHub::subscribe(Listener listener, ByteListener bytes) {
  Entry entry{};
  entry.listener = std::make_shared<const Listener>(std::move(listener));
  if (bytes) entry.bytes = std::make_shared<const ByteListener>(std::move(bytes));
  return add(std::move(entry));
}

EventHub::Subscription EventHub::on_acknowledge(std::string name, StreamAcks acks) {
  Entry entry{};
  entry.stream = std::move(name);
  entry.acks = std::make_shared<const StreamAcks>(std::move(acks));
  return add(std::move(entry));
}

EventHub::Subscription EventHub::add(Entry entry) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*listeners_);
  entry.id = next_id_++;
  const std::uint64_t id = entry.id;
  next->push_back(std::move(entry));
  listeners_ = std::move(next);
  return Subscription(this, id);
}

std::shared_ptr<const std::vector<EventHub::Entry>> EventHub::snapshot() {
  std::lock_guard lock(mutex_);
  return listeners_;
}

void EventHub::acknowledge(std::string_view name, std::uint64_t client, std::uint64_t bytes) {
  for (const auto& e : *snapshot()) {
    if (e.acks && e.stream == name && e.acks->acknowledged) e.acks->acknowledged(client, bytes);
  }
}

void EventHub::client_gone(std::uint64_t client) {
  for (const auto& e : *snapshot()) {
    if (e.acks && e.acks->gone) e.acks->gone(client);
  }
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

void EventHub::emit(std::string_view name, const Json& payload) { deliver({}, name, payload); }

void EventHub::emit_to(std::string_view target, std::string_view name, const Json& payload) {
  deliver(target, name, payload);
}

void EventHub::emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto listeners = snapshot();
  bool json_wanted = false;
  bool bytes_wanted = false;
  for (const auto& e : *listeners) {
    if (e.bytes) {
      bytes_wanted = true;
    } else if (e.listener) {
      json_wanted = true;
    }
  }
  if (bytes_wanted) {
    const std::size_t name_size = std::min<std::size_t>(name.size(), 255);
    std::string text;
    text.reserve(2 + name_size + bytes.size());
    text += static_cast<char>(kByteFrameKind);
    text += static_cast<char>(name_size);
    text.append(name.substr(0, name_size));
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto frame = std::make_shared<const std::string>(std::move(text));
    ByteEvent event{name, bytes, frame};
    for (const auto& e : *listeners) {
      if (!e.bytes) continue;
      try {
        (*e.bytes)(event);
      } catch (...) {
        // As for JSON events: one failing listener stops nobody else.
      }
    }
  }
  if (!json_wanted) return;
  // Bytes, not text: an array of numbers per piece, so output that is not UTF-8 (or a character split
  // between two pieces) arrives exactly. The array is reused from one piece to the next.
  Json payload = Json::array();
  auto& numbers = payload.get_ref<Json::array_t&>();
  for (std::size_t at = 0; at < bytes.size(); at += kMaxJsonBytesPerEvent) {
    const std::size_t n = std::min(kMaxJsonBytesPerEvent, bytes.size() - at);
    if (numbers.size() > n) numbers.resize(n);
    while (numbers.size() < n) numbers.emplace_back(Json::number_unsigned_t{0});
    for (std::size_t i = 0; i < n; ++i) numbers[i].get_ref<Json::number_unsigned_t&>() = bytes[at + i];
    deliver({}, name, payload, /*json_only=*/true);
  }
}

void EventHub::deliver(std::string_view target, std::string_view name, const Json& payload, bool json_only) {
  auto snapshot = this->snapshot();
  if (snapshot->empty()) return;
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
  auto frame = std::make_shared<const std::string>(std::move(text));
  Event event{name, payload, frame, target};
  for (const auto& e : *snapshot) {
    if (!e.listener || (json_only && e.bytes)) continue;
    try {
      (*e.listener)(event);
    } catch (...) {
      // A failing listener must not stop delivery to the others, nor reach the emitting command.
    }
  }
}

}  // namespace talven
