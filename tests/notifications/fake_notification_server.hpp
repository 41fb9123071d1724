#pragma once
// A notification server on a test bus: owns org.freedesktop.Notifications, advertises the capabilities
// it is given and records every notification it is asked to show.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talven::testing {

struct ShownNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::string desktop_entry;  // the "desktop-entry" hint
};

class FakeNotificationServer {
 public:
  FakeNotificationServer(const std::string& bus_address, std::vector<std::string> capabilities);
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  [[nodiscard]] std::vector<ShownNotification> shown() const;

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace talven::testing
