#pragma once
// A private D-Bus session bus (dbus-daemon with a minimal configuration: no service activation, so no
// real desktop service can start on it) that ends with the object.
#include <string>

#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace talven::testing {

// True when an executable of this name is in a PATH folder.
[[nodiscard]] bool program_on_path(const std::string& name);

class DbusSession {
 public:
  // Throws when dbus-daemon cannot be started.
  DbusSession();
  // Why no private bus can be started here (dbus-daemon not installed), or empty.
  [[nodiscard]] static std::string unavailable_reason();
  ~DbusSession();
  DbusSession(const DbusSession&) = delete;
  DbusSession& operator=(const DbusSession&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace talven::testing
