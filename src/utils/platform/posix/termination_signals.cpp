#include "utils/platform/termination_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace talven::platform {

namespace {

volatile sig_atomic_t g_noted = 0;  // the signal that arrived while held, 0 for none

extern "C" void note_request(int sig) { g_noted = sig; }

}  // namespace

void hold_termination_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_request;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) ::sigaction(sig, &sa, nullptr);
}

void release_termination_signals() {
  const int sig = g_noted;
  g_noted = 0;
  if (sig != 0) ::kill(::getpid(), sig);
}

}  // namespace talven::platform
