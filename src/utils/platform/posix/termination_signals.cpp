#include "utils/platform/termination_signals.hpp"

#include <pthread.h>
#include <signal.h>

namespace talven::platform {

namespace {
sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void hold_termination_signals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_termination_signals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace talven::platform
