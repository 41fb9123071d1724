#pragma once
// One running instance per AppDataDir. The first launch claims the instance and listens on a private
// local endpoint (a Unix domain socket in a 0700 folder on Linux, a named pipe on Windows); a later launch
// finds it, hands over its arguments and working directory, and ends.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace talven::platform {

struct LaunchMessage {
  std::vector<std::string> args;  // the second launch's arguments, without the program name
  std::string cwd;                // its working directory
};

// Held by the first instance for as long as it runs.
class SingleInstance {
 public:
  struct Impl;
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts taking hand-overs on a thread of its own; `on_launch` runs there, once per later launch, and
  // must return quickly (the launching process waits for it).
  void listen(std::function<void(LaunchMessage)> on_launch);

  // Gives the instance up: no more hand-overs, and the next launch becomes the first instance (used by
  // a relaunch, whose new process must not hand its arguments back to this one).
  void release();

 private:
  std::unique_ptr<Impl> impl_;
};

// The running instance took the arguments.
struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;

// Makes this process the first instance for `app_data_dir`, or hands `message` to the instance that
// already runs for it. Error: why neither worked (the caller runs on without the single-instance rule).
[[nodiscard]] std::expected<InstanceClaim, std::string> claim_single_instance(
    const std::filesystem::path& app_data_dir, const LaunchMessage& message);

// Encoding of a hand-over on the wire, shared by the platform implementations.
[[nodiscard]] std::string encode_launch_message(const LaunchMessage& message);
[[nodiscard]] std::expected<LaunchMessage, std::string> decode_launch_message(const std::string& text);
// A short stable name for an AppDataDir (16 hex digits of FNV-1a over its absolute path), so endpoints
// of different data folders never meet.
[[nodiscard]] std::string instance_key(const std::filesystem::path& app_data_dir);

}  // namespace talven::platform
