#include "utils/platform/interrupt.hpp"

#include <signal.h>

namespace talven::platform {

bool send_interrupt(Child& child) {
  // try_wait reaps an ended child; a running one is unreaped, so its id (and its group's) is still its own.
  auto ended = child.try_wait();
  if (!ended || ended->has_value()) return false;
  const auto group = static_cast<pid_t>(child.pid());
  if (::kill(-group, SIGINT) == 0) return true;
  return ::kill(group, SIGINT) == 0;  // not a group leader after all: the child alone
}

}  // namespace talven::platform
