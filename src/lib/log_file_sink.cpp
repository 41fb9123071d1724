#include "lib/log_file_sink.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

namespace talven::logging {

namespace fs = std::filesystem;

RotatingLogFileSink::RotatingLogFileSink(fs::path dir, std::string base_name, std::size_t max_bytes)
    : dir_(std::move(dir)), base_name_(std::move(base_name)), max_bytes_(max_bytes) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  open();
}

RotatingLogFileSink::~RotatingLogFileSink() = default;

void RotatingLogFileSink::open() {
  fs::path path = dir_ / (base_name_ + ".log");
  file_.open(path, std::ios::binary | std::ios::app);
  if (!file_.is_open()) {
    size_ = 0;
    return;
  }
  std::error_code ec;
  auto existing = fs::file_size(path, ec);
  size_ = ec ? 0 : static_cast<std::size_t>(existing);
}

void RotatingLogFileSink::rotate() {
  file_.close();
  using namespace std::chrono;
  auto now = floor<seconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day ymd{day};
  hh_mm_ss hms{now - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u_%02ld-%02ld-%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  std::string rotated_name = base_name_ + "_" + stamp + ".log";

  std::error_code ec;
  // Keep exactly one previous file: drop every earlier rotated file first.
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    auto name = entry.path().filename().string();
    if (name.size() > base_name_.size() + 5 && name.starts_with(base_name_ + "_") && name.ends_with(".log")) {
      stale.push_back(entry.path());
    }
  }
  for (const auto& p : stale) fs::remove(p, ec);
  fs::rename(dir_ / (base_name_ + ".log"), dir_ / rotated_name, ec);
  open();
}

void RotatingLogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  if (size_ > 0 && size_ + formatted.size() > max_bytes_) rotate();
  if (!file_.is_open()) return;
  file_.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
  size_ += formatted.size();
  // Each record reaches the file at once: a crash must not swallow the lines that explain it.
  file_.flush();
}

void RotatingLogFileSink::flush_() {
  if (file_.is_open()) file_.flush();
}

}  // namespace talven::logging
