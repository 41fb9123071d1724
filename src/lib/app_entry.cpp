#include "lib/app_entry.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bindings/command_table.hpp"
#include "bindings/dispatch.hpp"
#include "commands/app/quit.hpp"
#include "lib/command_line.hpp"
#include "lib/context.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/process_exit.hpp"
#include "lib/settings.hpp"
#include "lib/startup_hook.hpp"
#include "shell/default_plugins.hpp"
#include "shell/events.hpp"
#include "shell/ipc/server.hpp"
#include "shell/plugins.hpp"
#include "shell/termination.hpp"
#include "shell/ui_thread.hpp"
#include "types/ids.hpp"
#include "utils/files/write.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven {

namespace {

void write_ready_file(const std::filesystem::path& path, const std::string& origin, std::uint16_t port,
                      const std::string& token) {
  Json ready = Json::object();
  ready["url"] = origin + "/";
  ready["port"] = port;
  ready["token"] = token;
  // It holds the IPC token: owner-only from the first byte.
  auto written = files::write_in_place(path, dump_compact(ready), {.owner_only = true});
  if (!written) {
    logging::get(log_target::kApp).error("Failed to write ready file {}: {}", path.string(), written.error());
  }
}

}  // namespace

int run_application(int argc, char** argv) {
  std::vector<std::string> raw(argv + 1, argv + argc);
  auto command_line = parse_command_line(raw);
  if (!command_line) {
    std::cerr << "talven: " << command_line.error() << "\n"
              << "usage: talven [--serve] [--port N] [--ready-file FILE] [talven://...]\n";
    return 2;
  }
  // Writes to a closed socket or pipe must fail with an error, not kill the process. Children get the
  // default disposition back from the spawn code.
  std::signal(SIGPIPE, SIG_IGN);

  EventHub events;
  Settings settings = Settings::from_environment();
  logging::init({.log_dir = settings.log_dir, .to_stdout = true, .events = &events});
  AppContext ctx(std::move(settings), events);

  runtime::TaskPool pool;
  DedicatedUiThread ui_thread;
  shell::PluginRegistry plugins;
  shell::register_default_plugins(plugins, ctx);
  bindings::Dispatcher dispatcher(ctx, bindings::command_table(), ui_thread, pool, plugins);

  std::string token = ctx.settings().ipc_token.value_or(new_random_hex_token());
  shell::ipc::ServerOptions options;
  options.port = command_line->port.value_or(0);
  options.token = token;
  options.extra_origins = ctx.settings().dev_ui_origins;
  options.service_origin = ctx.settings().service_origin();
  shell::ipc::Server server(std::move(options), dispatcher, events);
  if (auto started = server.start(); !started) {
    logging::get(log_target::kApp).error("Failed to start the IPC server: {}", started.error());
    std::cerr << "talven: could not be built: " << started.error() << "\n";
    return 1;
  }

  run_startup_hook(ctx, *command_line);

  if (command_line->ready_file) write_ready_file(*command_line->ready_file, server.origin(), server.port(), token);
  std::cout << server.origin() << "/#token=" << token << std::endl;

  shell::wait_for_termination_signal();
  // A terminal's Ctrl+C or a service manager's stop: the same clean-up as a confirmed quit.
  logging::get(log_target::kApp).info("Termination signal received, shutting down");
  ctx.quit_confirmed.exchange(true);
  app::shutdown_children(ctx);
  exit_process(0);
}

}  // namespace talven
