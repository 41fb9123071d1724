#include "shell/second_launch.hpp"

#include "lib/deep_links.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "shell/window.hpp"

namespace talven::shell {

void handle_second_launch(AppContext& ctx, const platform::LaunchMessage& launch, MainWindow* window) {
  // The arguments may carry a one-time sign-in code: only their number is logged here.
  logging::get(log_target::kApp).info("Another launch handed over {} arguments", launch.args.size());

  auto urls = deep_links::urls_in_arguments(launch.args);
  if (!urls.empty()) {
    Json list = Json::array();
    for (const auto& u : urls) list.push_back(u);
    ctx.emit("deep-link://new-url", list);
  }

  for (const auto& arg : launch.args) {
    if (deep_links::is_forwarded_argument(arg)) ctx.emit("deep-link-received", arg);
  }
  if (window != nullptr) window->bring_to_front();
}

}  // namespace talven::shell
