#pragma once
// The start-up hook: runs once on the UI thread before the page is shown (in --serve mode, once the
// server listens, without the window steps).
#include "lib/command_line.hpp"
#include "lib/context.hpp"
#include "shell/events.hpp"

namespace talven {
namespace runtime {
class TaskPool;
}
namespace shell {
class MainWindow;
}

struct StartupHookParts {
  runtime::TaskPool& pool;              // runs the deep-link re-emission
  shell::MainWindow* main_window;       // null without a window (--serve)
};

// What the hook leaves running; it must live as long as the application.
struct StartupHookHandles {
  EventHub::Subscription deep_links;
};

// In order: the start-up log line, the cleanup job, running-instance deep links, cold-start deep links,
// close handling.
[[nodiscard]] StartupHookHandles run_startup_hook(AppContext& ctx, const CommandLine& command_line,
                                                  StartupHookParts parts);

// The steps, for tests that need one without the others.
[[nodiscard]] EventHub::Subscription forward_running_instance_deep_links(AppContext& ctx, StartupHookParts parts);
void emit_cold_start_deep_links(AppContext& ctx, const CommandLine& command_line);
void install_close_handling(AppContext& ctx, shell::MainWindow& window);

}  // namespace talven
