#include "shell/default_plugins.hpp"

#include "commands/app/quit.hpp"
#include "lib/process_exit.hpp"
#include "lib/settings.hpp"
#include "shell/opener.hpp"
#include "utils/platform/locale.hpp"
#include "utils/platform/platform_info.hpp"

namespace talven::shell {

namespace {

void answer(const PluginDone& done, Json value) { done(bindings::Reply(std::move(value))); }

}  // namespace

void register_default_plugins(PluginRegistry& registry, AppContext& ctx) {
  registry.add("os|platform", [](const Json&, PluginDone done) { answer(done, std::string(platform::kOsName)); });
  registry.add("os|locale", [](const Json&, PluginDone done) {
    auto locale = platform::user_locale();
    answer(done, locale ? Json(*locale) : Json(nullptr));
  });
  registry.add("app|version", [](const Json&, PluginDone done) { answer(done, std::string(kAppVersion)); });
  // The updater has no endpoints: every check (and so every install) ends in an error, which the page
  // logs and carries on.
  for (const char* name : {"updater|check", "updater|download_and_install"}) {
    registry.add(name, [](const Json&, PluginDone done) {
      done(bindings::reject_text("Update check failed: no update endpoint is configured"));
    });
  }
  // Works without a window too: the browser opens on the machine the backend runs on.
  registry.add("opener|open_url", [&ctx](const Json& args, PluginDone done) {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
      done(bindings::reject_text("invalid args `url` for plugin `opener|open_url`: expected text"));
      return;
    }
    auto opened = open_url(ctx.settings(), args["url"].get<std::string>());
    done(opened ? bindings::Reply(Json(nullptr)) : bindings::reject_text(opened.error()));
  });
  registry.add("process|exit", [&ctx](const Json& args, PluginDone) {
    int code = args.is_object() && args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    // Dev servers, terminals and deploys end with the application, as on a confirmed quit.
    ctx.quit_confirmed.exchange(true);
    app::shutdown_children(ctx);
    exit_process(code);
  });
  // A close request without a window: the page's own close button in a browser tab. It is answered as
  // the window's would be, so the quit dialog works the same in both modes.
  registry.add("window|close", [&ctx](const Json&, PluginDone done) {
    if (!ctx.quit_confirmed.load()) ctx.emit("confirm-quit", nullptr);
    answer(done, nullptr);
  });
  registry.add("window|is_maximized", [](const Json&, PluginDone done) { answer(done, false); });
  registry.add("window|is_fullscreen", [](const Json&, PluginDone done) { answer(done, false); });
  registry.add("menu|set_app_menu", [](const Json&, PluginDone done) { answer(done, nullptr); });
  for (const char* name : {"window|minimize", "window|maximize", "window|unmaximize", "window|toggle_maximize",
                           "window|set_fullscreen", "window|start_dragging", "window|set_focus", "dialog|save",
                           "dialog|message", "dialog|ask", "dialog|confirm", "clipboard|read_text",
                           "clipboard|write_text", "process|restart"}) {
    std::string n(name);
    registry.add(n, [n](const Json&, PluginDone done) { done(bindings::reject_text(needs_window_text(n))); });
  }
}

}  // namespace talven::shell
