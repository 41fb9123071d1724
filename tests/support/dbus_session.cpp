#include "support/dbus_session.hpp"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace talven::testing {

std::string DbusSession::unavailable_reason() {
  return program_on_path("dbus-daemon") ? std::string() : std::string("dbus-daemon is not installed (package dbus-daemon)");
}

DbusSession::DbusSession() : dir_("db", TempDir::Name::Short) {
  auto config = dir_ / "session.conf";
  write_text(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + dir_.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  auto out = dir_ / "address.txt";
  daemon_.emplace(spawn_owned({.program = "dbus-daemon",
                                .args = {"--nofork", "--config-file=" + config.string(), "--print-address=1"},
                                .out = platform::Stdio::file(out)}));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = read_text(out);
    if (auto nl = text.find('\n'); nl != std::string::npos) {
      address_ = text.substr(0, nl);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  daemon_.reset();
  throw std::runtime_error("dbus-daemon did not print its address");
}

DbusSession::~DbusSession() {
  if (!daemon_) return;
  ::kill(daemon_->pid(), SIGTERM);
  (void)(*daemon_)->wait();
}

}  // namespace talven::testing
