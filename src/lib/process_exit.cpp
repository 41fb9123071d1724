#include "lib/process_exit.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/logging.hpp"

namespace talven {

void exit_process(int code) {
  logging::flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace talven
