#pragma once
// A terminal's output on its way to the page, as the byte stream "pty-output-{id}".
//
// The reader thread reads the terminal into a batch; the sender thread sends the batch once it has
// waited kCoalesce since its first byte, or at once when it holds kSendAtBytes: a busy program's output
// leaves in a few large chunks instead of thousands of small ones, and a keystroke's echo waits at most
// kCoalesce.
//
// Flow control: a client that takes the bytes acknowledges what it has written to its terminal view. The
// client that acknowledged last is the stream's consumer; while more than kHighWater bytes sent since
// then are unacknowledged, the reader stops reading (the program then blocks on its own output, as on a
// terminal that is scrolled back), and it reads again once fewer than kLowWater are. A consumer that
// disconnects releases the stream at once, so a terminal whose page has gone is never held; output nobody
// takes is dropped by the event hub as before. The batch is capped too, so a session holds at most
// kMaxBatch bytes whatever the pace of the clients.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/byte_streams.hpp"
#include "shell/events.hpp"
#include "utils/platform/pty.hpp"

namespace talven::terminal {

inline constexpr auto kCoalesce = std::chrono::milliseconds(5);
inline constexpr std::size_t kSendAtBytes = 32u << 10;
inline constexpr std::size_t kMaxBatch = 128u << 10;
inline constexpr std::uint64_t kHighWater = 100'000;
inline constexpr std::uint64_t kLowWater = 20'000;

class OutputStream {
 public:
  // Starts reading `pty` and sending its output as the byte event "pty-output-{id}".
  OutputStream(std::string id, std::shared_ptr<platform::PseudoTerminal> pty, EventHub& events);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Stops both threads (waking a read in progress) and joins them. Safe to call more than once.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
  ByteStreams::Registration acks_;
  std::thread reader_;
  std::thread sender_;
};

}  // namespace talven::terminal
