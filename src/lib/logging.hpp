#pragma once
// One process-wide logger set-up at level Info. Every target gets its own named logger; all of them share
// one set of outputs: standard output, the log file (rotated at 40000 bytes, one previous file kept) and
// a "log://log" event to connected UI clients (queued, and emitted by a thread of its own outside every
// logging lock, in the order logged; so they arrive shortly after the line is written). Line format, UTC:
//   [2026-01-31][14:05:09][talven_lib][INFO] Application starting up
// Loggers obtained before init() (or in unit tests without init()) log to standard output only.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace talven {

class EventHub;

namespace logging {

inline constexpr std::size_t kMaxLogFileBytes = 40000;
// A record's message is cut after this many bytes (and its control characters are escaped as \n, \r,
// \t, \xNN), on every output.
inline constexpr std::size_t kMaxRecordBytes = 8192;

struct Config {
  std::filesystem::path log_dir;  // empty: no file output
  bool to_stdout = true;
  EventHub* events = nullptr;     // null: no UI log events
  std::size_t max_file_bytes = kMaxLogFileBytes;
};

// Replaces the outputs of every logger. Safe to call again (tests do).
void init(const Config& config);

// The logger of a target (see lib/log_targets.hpp). Cheap after the first call for a target.
[[nodiscard]] spdlog::logger& get(std::string_view target);

// Adds an extra output (tests capture lines with it). Returns a handle that removes it when reset.
class SinkHandle {
 public:
  SinkHandle() = default;
  explicit SinkHandle(std::shared_ptr<spdlog::sinks::sink> sink) : sink_(std::move(sink)) {}
  SinkHandle(SinkHandle&&) noexcept = default;
  SinkHandle& operator=(SinkHandle&&) noexcept;
  ~SinkHandle();

 private:
  std::shared_ptr<spdlog::sinks::sink> sink_;
};
[[nodiscard]] SinkHandle add_sink(std::shared_ptr<spdlog::sinks::sink> sink);

// The formatter every output uses.
[[nodiscard]] std::unique_ptr<spdlog::formatter> make_formatter();

void flush();

}  // namespace logging
}  // namespace talven
