#pragma once
// Waiting for something another process or thread makes true: poll with a deadline, never a fixed sleep.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace talven::testing {

// Polls until the condition holds (true) or the time-out passes (false).
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits for a file another process creates and returns its text; empty when none appears in time. The
// writer must make the file whole in one step (write a temporary name, then rename it), so that what
// appears is complete: a child writing "> file" directly can be read half-way.
[[nodiscard]] std::string wait_for_file(const std::filesystem::path& file,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Waits for a file a child writes its pid into ("<pid>\n"; the newline marks it complete) and returns
// the pid; 0 (and a test failure) when none arrives in time.
[[nodiscard]] std::uint32_t read_pid_file(const std::filesystem::path& file,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace talven::testing
