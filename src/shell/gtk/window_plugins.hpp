#pragma once
// The window versions of the plugin: facilities: window control and queries, dialogs, clipboard and the
// application menu. Each handler runs on the task runtime and moves its work to the UI thread.
#include <memory>

#include "lib/context.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"

namespace talven::shell::gtk {

void register_window_plugins(PluginRegistry& registry, AppContext& ctx, GtkMainWindow& window,
                             std::shared_ptr<UiThread> ui);

}  // namespace talven::shell::gtk
