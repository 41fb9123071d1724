#include "commands/terminal/session.hpp"

#include <vector>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/json.hpp"
#include "utils/platform/kill.hpp"

namespace talven::terminal {

namespace {

void read_output(const std::string& id, const std::shared_ptr<platform::PseudoTerminal>& pty, EventHub& events) {
  const std::string event = "pty-output-" + id;
  std::vector<std::uint8_t> buffer(kMaxOutputChunk);
  // Bytes, not text: a multi-byte character split between two reads, or output that is not UTF-8 at
  // all, reaches the terminal view exactly as the shell wrote it. The array is reused from one chunk to
  // the next (its elements stay numbers), so a busy terminal does not build and tear down thousands of
  // JSON values per event.
  Json payload = Json::array();
  auto& bytes = payload.get_ref<Json::array_t&>();
  bytes.reserve(kMaxOutputChunk);
  for (;;) {
    auto n = pty->read(buffer);
    if (!n || *n == 0) break;
    if (bytes.size() > *n) bytes.resize(*n);
    while (bytes.size() < *n) bytes.emplace_back(Json::number_unsigned_t{0});
    for (std::size_t i = 0; i < *n; ++i) bytes[i].get_ref<Json::number_unsigned_t&>() = buffer[i];
    events.emit(event, payload);
  }
  logging::get(log_target::kTerminal).debug("PTY reader thread exited for {}", id);
}

}  // namespace

PtySession::PtySession(std::string id, std::unique_ptr<platform::PseudoTerminal> pty, EventHub& events)
    : id_(std::move(id)), pty_(std::move(pty)) {
  reader_ = std::thread([id = id_, pty = pty_, &events] { read_output(id, pty, events); });
}

PtySession::~PtySession() { end(); }

void PtySession::end() {
  std::call_once(ended_, [this] {
    if (auto pid = pty_->pid()) platform::kill_process_tree(*pid);
    (void)pty_->kill();
    pty_->stop_reading();
    if (reader_.joinable()) reader_.join();
    // The terminal itself is released with the session, once no command still holds it.
  });
}

}  // namespace talven::terminal
