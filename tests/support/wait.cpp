#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "support/temp_dir.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

std::string wait_for_file(const fs::path& file, std::chrono::milliseconds timeout) {
  std::error_code ec;
  if (!eventually([&] { return fs::exists(file, ec); }, timeout)) return {};
  return read_text(file);
}

std::uint32_t read_pid_file(const fs::path& file, std::chrono::milliseconds timeout) {
  std::uint32_t pid = 0;
  bool read = eventually([&] {
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    std::string text = read_text(file);
    if (text.empty() || text.back() != '\n') return false;
    pid = static_cast<std::uint32_t>(std::stoul(text));
    return true;
  }, timeout);
  EXPECT_TRUE(read) << "no pid in " << file;
  return pid;
}

}  // namespace talven::testing
