#include "lib/logging.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "lib/log_file_sink.hpp"
#include "lib/settings.hpp"
#include "shell/events.hpp"

namespace talven::logging {

namespace {

void append_escaped(std::string_view text, spdlog::memory_buf_t& dest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    dest.append(text.data() + plain, text.data() + i);
    plain = i + 1;
    char escape[4] = {'\\', 0, 0, 0};
    std::size_t n = 2;
    switch (c) {
      case '\n': escape[1] = 'n'; break;
      case '\r': escape[1] = 'r'; break;
      case '\t': escape[1] = 't'; break;
      default:
        escape[1] = 'x';
        escape[2] = kHex[c >> 4];
        escape[3] = kHex[c & 0x0F];
        n = 4;
        break;
    }
    dest.append(escape, escape + n);
  }
  dest.append(text.data() + plain, text.data() + text.size());
}

std::string_view upper_level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::err:
    case spdlog::level::critical:
      return "ERROR";
    default:
      return "OFF";
  }
}

class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    auto name = upper_level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

// The message of a record as it is written: control characters escaped, so a value logged from outside
// (a file name, a title, a child's output) cannot forge a line of its own or rewrite the terminal, and
// cut at kMaxRecordBytes, so one huge value cannot rotate the whole history out of the log file.
class SafeMessageFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    std::size_t shown = text.size();
    if (shown > kMaxRecordBytes) {
      shown = kMaxRecordBytes;
      // Not inside a UTF-8 sequence.
      while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
    }
    append_escaped(text.substr(0, shown), dest);
    if (shown < text.size()) {
      auto note = fmt::format(" [{} more bytes not logged]", text.size() - shown);
      dest.append(note.data(), note.data() + note.size());
    }
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<SafeMessageFlag>(); }
};

// Sends each record to the page as a "log://log" event (level 1 trace .. 5 error, and the line).
//
// Records are only queued here, under the outputs' lock; one thread of this sink's own emits them, in
// order, with no logging lock held. A listener that logs (or takes a lock another logging thread holds)
// therefore can never deadlock the logger, and a slow client never slows logging down. What the emitting
// thread itself logs while it delivers is not sent again, so a logging listener cannot loop.
class UiEventSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Beyond this many waiting records the oldest are dropped: the page's log view is a convenience.
  static constexpr std::size_t kMaxQueued = 10000;

  explicit UiEventSink(EventHub* hub) : hub_(hub), emitter_([this] { emit_queued(); }) {}

  // Emits what is still queued, then stops the emitting thread. Must not run under the outputs' lock
  // (init() releases it first): the emitting thread may be waiting for that lock to log.
  ~UiEventSink() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_ready_.notify_all();
    if (emitter_.joinable()) emitter_.join();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (on_emitter_thread || hub_ == nullptr) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    int level = 3;
    switch (msg.level) {
      case spdlog::level::trace: level = 1; break;
      case spdlog::level::debug: level = 2; break;
      case spdlog::level::info: level = 3; break;
      case spdlog::level::warn: level = 4; break;
      default: level = 5; break;
    }
    Json payload = Json::object();
    payload["level"] = level;
    payload["message"] = std::move(line);
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.size() >= kMaxQueued) queue_.pop_front();
      queue_.push_back(std::move(payload));
    }
    queue_ready_.notify_one();
  }
  void flush_() override {}

 private:
  void emit_queued() {
    on_emitter_thread = true;
    std::unique_lock lock(queue_mutex_);
    for (;;) {
      queue_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything delivered
      Json payload = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      hub_->emit("log://log", payload);
      lock.lock();
    }
  }

  static thread_local bool on_emitter_thread;

  EventHub* hub_;
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<Json> queue_;
  bool stopping_ = false;
  std::thread emitter_;  // last: starts once everything above exists
};

thread_local bool UiEventSink::on_emitter_thread = false;

struct State {
  std::shared_mutex mutex;
  // The current UI sink, also held here so that replacing it never destroys it under the outputs' lock.
  std::mutex ui_sink_mutex;
  std::shared_ptr<UiEventSink> ui_sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    out->set_formatter(make_formatter());
    dist->add_sink(out);
    return dist;
  }();
};

State& state() {
  static State* s = new State();  // never destroyed: threads may log while the process exits
  return *s;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  f->add_flag<UpperLevelFlag>('*').add_flag<SafeMessageFlag>('&').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %&");
  return f;
}

void init(const Config& config) {
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  std::shared_ptr<UiEventSink> ui_sink;
  if (config.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (config.events != nullptr) {
    ui_sink = std::make_shared<UiEventSink>(config.events);
    sinks.push_back(ui_sink);
  }
  if (!config.log_dir.empty()) {
    sinks.push_back(std::make_shared<RotatingLogFileSink>(config.log_dir, std::string(kProductName),
                                                          config.max_file_bytes));
  }
  for (auto& s : sinks) s->set_formatter(make_formatter());
  std::lock_guard replacing(state().ui_sink_mutex);
  std::shared_ptr<UiEventSink> previous = std::exchange(state().ui_sink, ui_sink);
  state().outputs->set_sinks(std::move(sinks));
  // Destroyed here, outside the outputs' lock: it delivers what it still holds, then its thread ends.
  previous.reset();
}

spdlog::logger& get(std::string_view target) {
  auto& s = state();
  {
    std::shared_lock lock(s.mutex);
    auto it = s.loggers.find(target);
    if (it != s.loggers.end()) return *it->second;
  }
  std::unique_lock lock(s.mutex);
  auto it = s.loggers.find(target);
  if (it != s.loggers.end()) return *it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), s.outputs);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  auto& ref = *logger;
  s.loggers.emplace(std::string(target), std::move(logger));
  return ref;
}

SinkHandle& SinkHandle::operator=(SinkHandle&& other) noexcept {
  if (this != &other) {
    if (sink_) state().outputs->remove_sink(sink_);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

SinkHandle::~SinkHandle() {
  if (sink_) state().outputs->remove_sink(sink_);
}

SinkHandle add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_formatter(make_formatter());
  state().outputs->add_sink(sink);
  return SinkHandle(std::move(sink));
}

void flush() { state().outputs->flush(); }

}  // namespace talven::logging
