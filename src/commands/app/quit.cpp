#include "commands/app/quit.hpp"

#include "commands/terminal/registry.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/process_exit.hpp"

namespace talven::app {

void shutdown_children(AppContext&) {
  // Dev servers and deploy jobs are stopped here once those modules exist.
  terminal::end_all_sessions();
}

void quit_app(AppContext& ctx) {
  logging::get(log_target::kAppCommands).info("Quit confirmed — performing graceful shutdown");
  ctx.quit_confirmed.exchange(true);
  shutdown_children(ctx);
  exit_process(0);
}

}  // namespace talven::app
