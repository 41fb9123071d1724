// An application stand-in for the cleanup-job tests: it creates the cleanup job exactly as the start-up
// hook does, starts one child assigned to it (a shell that starts two grandchildren, one of them in a
// session of its own) and one that is not, prints "assigned <child> <grandchild> <escaped grandchild>",
// "free <pid>" and "ready", then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "utils/platform/job.hpp"
#include "utils/platform/process.hpp"

using namespace talven::platform;

int main() {
  job::create_cleanup_job();
  auto assigned = spawn({.program = "/bin/sh",
                         .args = {"-c", "sleep 1000 & a=$!; setsid sleep 1000 & echo $a $!; wait"},
                         .out = Stdio::pipe(),
                         .assign_to_job = true});
  auto free_child = spawn({.program = "/bin/sleep", .args = {"1000"}});
  if (!assigned || !free_child) return 1;
  auto out = assigned->take_stdout();
  std::string line;
  char c = 0;
  while (out->read(std::span<char>(&c, 1)).value_or(0) == 1 && c != '\n') line += c;
  std::printf("assigned %u %s\nfree %u\nready\n", assigned->pid(), line.c_str(), free_child->pid());
  std::fflush(stdout);
  for (;;) ::pause();
}
