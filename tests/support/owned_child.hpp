#pragma once
// A child process a test starts and owns. It is started with `end_with_parent`, so it dies with the test
// process even when that crashes or is killed on a time-out, and when the guard goes out of scope (also
// after a failed ASSERT returned early) it is ended with its whole tree and reaped. Nothing a test starts
// this way outlives the test.
//
//   auto server = testing::spawn_owned({.program = TALVEN_FAKE_TCP_LISTENER, .args = {"3100", "v4"},
//                                       .out = platform::Stdio::pipe()});
//   auto out = server->take_stdout();
#include <sys/types.h>

#include <optional>
#include <utility>

#include "utils/platform/process.hpp"

namespace talven::testing {

class OwnedChild {
 public:
  explicit OwnedChild(platform::Child child) : child_(std::move(child)) {}
  OwnedChild(OwnedChild&& other) noexcept : child_(std::exchange(other.child_, std::nullopt)) {}
  OwnedChild& operator=(OwnedChild&& other) noexcept;
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;
  ~OwnedChild();

  platform::Child* operator->() { return &*child_; }
  platform::Child& operator*() { return *child_; }
  [[nodiscard]] pid_t pid() const { return static_cast<pid_t>(child_->pid()); }

  // Ends the child's tree now (if it still runs) and reaps it.
  void end();

 private:
  std::optional<platform::Child> child_;
};

// Starts a child with `end_with_parent` set; throws std::runtime_error when it cannot be started.
[[nodiscard]] OwnedChild spawn_owned(platform::SpawnOptions options);

}  // namespace talven::testing
