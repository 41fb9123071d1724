#pragma once
// A private X server (Xvfb) for the window tests. Xvfb picks a free display number itself (-displayfd),
// so tests running side by side never race for one, and it ends with the object.
#include <string>

#include <sys/types.h>

namespace talven::testing {

// True when an executable of this name is in a PATH folder.
[[nodiscard]] bool program_on_path(const std::string& name);

class XvfbDisplay {
 public:
  // Starts Xvfb with one 1280x800 screen and waits until it accepts clients. Throws on failure.
  XvfbDisplay();
  // Why no private X server can be started here (Xvfb not installed), or empty: window tests skip with it.
  [[nodiscard]] static std::string unavailable_reason();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", the value for DISPLAY.
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace talven::testing
