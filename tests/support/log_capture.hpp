#pragma once
// Captures every log line written while it lives (formatted exactly as in the log file).
#include <memory>
#include <string>
#include <vector>

#include "lib/logging.hpp"

namespace talven::testing {

class LogCapture {
 public:
  LogCapture();
  [[nodiscard]] std::vector<std::string> lines() const;
  // True when some line ends with "] <message>" at the level and target given.
  [[nodiscard]] bool contains(const std::string& target, const std::string& level, const std::string& message) const;
  [[nodiscard]] bool contains_text(const std::string& fragment) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  logging::SinkHandle handle_;
};

}  // namespace talven::testing
