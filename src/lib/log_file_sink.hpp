#pragma once
// The log file: <dir>/talven.log, rotated when a write would pass the size limit. The current file is
// renamed to talven_<YYYY-MM-DD_HH-MM-SS>.log (UTC) and every older rotated file is removed, so exactly
// one previous file stays beside the current one.
#include <cstddef>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace talven::logging {

class RotatingLogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingLogFileSink(std::filesystem::path dir, std::string base_name, std::size_t max_bytes);
  ~RotatingLogFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open();
  void rotate();

  std::filesystem::path dir_;
  std::string base_name_;
  std::size_t max_bytes_;
  std::ofstream file_;
  std::size_t size_ = 0;
};

}  // namespace talven::logging
