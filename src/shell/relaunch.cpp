#include "shell/relaunch.hpp"

#include "commands/app/quit.hpp"
#include "lib/deep_links.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/process_exit.hpp"
#include "utils/platform/launch.hpp"

namespace talven::shell {

std::expected<void, std::string> relaunch(AppContext& ctx, std::span<const std::string> args,
                                          platform::SingleInstance* instance) {
  auto exe = platform::current_executable();
  if (!exe) return std::unexpected(exe.error());
  std::vector<std::string> argv{*exe};
  for (const auto& a : args) {
    if (!deep_links::is_forwarded_argument(a)) argv.push_back(a);
  }
  logging::get(log_target::kApp).info("Restarting the application");
  ctx.quit_confirmed.exchange(true);
  app::shutdown_children(ctx);
  if (instance != nullptr) instance->release();
  if (auto started = platform::launch_detached(argv, std::chrono::milliseconds(0)); !started) {
    logging::get(log_target::kApp).error("Failed to restart the application: {}", started.error());
    return std::unexpected(started.error());
  }
  exit_process(0);
}

}  // namespace talven::shell
