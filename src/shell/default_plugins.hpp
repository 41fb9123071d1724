#pragma once
#include "lib/context.hpp"
#include "shell/plugins.hpp"

namespace talven::shell {

// The facilities that work without a window (OS information, version, updater, process exit, the close
// request), and plain-text rejections for the ones that need one. The window backend adds its own
// versions on top.
void register_default_plugins(PluginRegistry& registry, AppContext& ctx);

}  // namespace talven::shell
