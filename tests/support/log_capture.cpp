#include "support/log_capture.hpp"

#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace talven::testing {

struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> captured;
  std::mutex read_mutex;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(read_mutex);
    captured.push_back(std::move(line));
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { handle_ = logging::add_sink(sink_); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(sink_->read_mutex);
  return sink_->captured;
}

bool LogCapture::contains(const std::string& target, const std::string& level, const std::string& message) const {
  std::string tail = "[" + target + "][" + level + "] " + message;
  for (const auto& line : lines()) {
    if (line.ends_with(tail)) return true;
  }
  return false;
}

bool LogCapture::contains_text(const std::string& fragment) const {
  for (const auto& line : lines()) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace talven::testing
