#include "shell/byte_streams.hpp"

#include <algorithm>

#include "shell/events.hpp"
#include "types/json.hpp"

namespace talven {

bool is_byte_stream(std::string_view name) { return name.starts_with("pty-output-"); }

ByteStreams::Registration& ByteStreams::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    owner_ = other.owner_;
    id_ = other.id_;
    other.owner_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

void ByteStreams::Registration::reset() {
  if (owner_ != nullptr) owner_->remove(id_);
  owner_ = nullptr;
  id_ = 0;
}

ByteStreams::Registration ByteStreams::add_client(ByteListener bytes) {
  Entry entry;
  if (bytes) {
    entry.bytes = std::make_shared<const ByteListener>(std::move(bytes));
  } else {
    entry.json_client = true;
  }
  return add(std::move(entry));
}

ByteStreams::Registration ByteStreams::add_producer(std::string name, StreamAcks acks) {
  Entry entry;
  entry.stream = std::move(name);
  entry.acks = std::make_shared<const StreamAcks>(std::move(acks));
  return add(std::move(entry));
}

ByteStreams::Registration ByteStreams::add(Entry entry) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*entries_);
  entry.id = next_id_++;
  const std::uint64_t id = entry.id;
  next->push_back(std::move(entry));
  entries_ = std::move(next);
  return Registration(this, id);
}

void ByteStreams::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*entries_);
  std::erase_if(*next, [id](const Entry& e) { return e.id == id; });
  entries_ = std::move(next);
}

std::shared_ptr<const std::vector<ByteStreams::Entry>> ByteStreams::snapshot() {
  std::lock_guard lock(mutex_);
  return entries_;
}

void ByteStreams::emit(EventHub& events, std::string_view name, std::span<const std::uint8_t> bytes) {
  auto entries = snapshot();
  bool json_wanted = false;
  std::shared_ptr<const std::string> frame;
  for (const auto& e : *entries) {
    json_wanted = json_wanted || e.json_client;
    if (!e.bytes) continue;
    if (!frame) {
      const std::size_t name_size = std::min<std::size_t>(name.size(), 255);
      std::string text;
      text.reserve(2 + name_size + bytes.size());
      text += static_cast<char>(kByteFrameKind);
      text += static_cast<char>(name_size);
      text.append(name.substr(0, name_size));
      text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      frame = std::make_shared<const std::string>(std::move(text));
    }
    try {
      (*e.bytes)(name, frame);
    } catch (...) {
      // One failing client stops nobody else.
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
    events.emit(name, payload);
  }
}

void ByteStreams::acknowledge(std::string_view name, std::uint64_t client, std::uint64_t bytes) {
  for (const auto& e : *snapshot()) {
    if (e.acks && e.stream == name && e.acks->acknowledged) e.acks->acknowledged(client, bytes);
  }
}

void ByteStreams::client_gone(std::uint64_t client) {
  for (const auto& e : *snapshot()) {
    if (e.acks && e.acks->gone) e.acks->gone(client);
  }
}

ByteStreams& byte_streams() {
  // Never destroyed: terminal sessions and IPC connections may still use it while static destructors run.
  static auto* instance = new ByteStreams();
  return *instance;
}

}  // namespace talven
