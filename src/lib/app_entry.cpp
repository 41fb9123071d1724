#include "lib/app_entry.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bindings/command_json.hpp"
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
#include "shell/relaunch.hpp"
#include "shell/second_launch.hpp"
#include "shell/termination.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window.hpp"
#include "types/ids.hpp"
#include "utils/files/write.hpp"
#include "utils/platform/single_instance.hpp"
#include "utils/platform/termination_signals.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven {

namespace {

void write_ready_file(const std::filesystem::path& path, const std::string& origin, std::uint16_t port,
                      const std::string& token) {
  Json ready = Json::object();
  ready["url"] = origin + "/";
  ready["port"] = port;
  ready["token"] = token;
  // It holds the IPC token: owner-only from the first byte. Replaced whole, so whoever waits for it never
  // reads half of it.
  auto written = files::write_replacing(path, dump_compact(ready), {.owner_only = true});
  if (!written) {
    logging::get(log_target::kApp).error("Failed to write ready file {}: {}", path.string(), written.error().reason);
  }
}

// The window's page keeps its theme in localStorage, which belongs to the page's origin, port included. A
// port that stays the same from run to run (one per AppDataDir) keeps it; when that port is taken the
// server takes any free one and the page starts with its defaults.
std::uint16_t preferred_window_port(const std::filesystem::path& app_data_dir) {
  auto key = platform::instance_key(app_data_dir);
  unsigned long hash = std::stoul(key.substr(0, 8), nullptr, 16);
  return static_cast<std::uint16_t>(27000 + hash % 1000);
}

// Either this process is the running instance (the guard, or none when the rule could not be set up), or
// its arguments went to the one that runs and it must end.
struct InstanceOutcome {
  std::unique_ptr<platform::SingleInstance> guard;
  bool handed_over = false;
};

InstanceOutcome claim_instance(const Settings& settings, const std::vector<std::string>& raw_args) {
  InstanceOutcome out;
  if (!settings.app_data_dir) return out;
  auto claim = platform::claim_single_instance(*settings.app_data_dir, {raw_args, {}});
  if (!claim) {
    std::cerr << "talven: running without the single-instance check: " << claim.error() << "\n";
    return out;
  }
  if (std::holds_alternative<platform::HandedOver>(*claim)) {
    out.handed_over = true;
    return out;
  }
  out.guard = std::move(std::get<std::unique_ptr<platform::SingleInstance>>(*claim));
  return out;
}

// A terminal's Ctrl+C or a service manager's stop: the same clean-up as a confirmed quit.
[[noreturn]] void terminate_cleanly(AppContext& ctx) {
  logging::get(log_target::kApp).info("Termination signal received, shutting down");
  ctx.quit_confirmed.exchange(true);
  app::shutdown_children(ctx);
  exit_process(0);
}

}  // namespace

int run_application(int argc, char** argv) {
  std::vector<std::string> raw(argv + 1, argv + argc);
  auto command_line = parse_command_line(raw);
  if (!command_line) {
    std::cerr << "talven: " << command_line.error() << "\n"
              << "usage: talven [--serve] [--port N] [--ready-file FILE] [talven://...]\n"
              << "       talven --print-commands\n";
    return 2;
  }
  // Only data about this build: no instance check, no log, nothing started.
  if (command_line->print_commands) {
    std::cout << dump_pretty(bindings::describe_commands(bindings::command_table())) << std::endl;
    return 0;
  }
  // A stop request during start-up waits for the handler below instead of ending the process before
  // anything is cleaned up.
  platform::hold_termination_signals();
  // Writes to a closed socket or pipe must fail with an error, not kill the process. Children get the
  // default disposition back from the spawn code.
  std::signal(SIGPIPE, SIG_IGN);

  Settings settings = Settings::from_environment();
  // Before anything else starts (logging, the IPC server): a second launch only hands its arguments to
  // the running instance, which brings its window forward, and ends.
  InstanceOutcome instance = claim_instance(settings, raw);
  if (instance.handed_over) {
    std::cout << "talven is already running; the arguments were handed to it." << std::endl;
    return 0;
  }

  EventHub events;
  logging::init({.log_dir = settings.log_dir, .to_stdout = true, .events = &events});
  AppContext ctx(std::move(settings), events);
  runtime::TaskPool pool;

  std::unique_ptr<shell::WindowShell> window_shell;
  if (!command_line->serve) {
    shell::WindowConfig config;
    if (ctx.app_data_dir()) config.app_data_dir = *ctx.app_data_dir();
    auto opened = shell::open_window_shell(ctx, config);
    if (opened) {
      window_shell = std::move(*opened);
    } else {
      logging::get(log_target::kApp).warn("No desktop window ({}); serving the UI to a browser instead", opened.error());
      std::cerr << "talven: no desktop window (" << opened.error()
                << "); serving the UI instead: open the address below in a browser.\n";
    }
  }
  std::unique_ptr<DedicatedUiThread> dedicated_ui;
  if (!window_shell) dedicated_ui = std::make_unique<DedicatedUiThread>();
  UiThread& ui_thread = window_shell ? window_shell->ui_thread() : static_cast<UiThread&>(*dedicated_ui);
  shell::MainWindow* main_window = window_shell ? &window_shell->main_window() : nullptr;

  shell::PluginRegistry plugins;
  shell::register_default_plugins(plugins, ctx);
  if (window_shell) window_shell->register_plugins(plugins, ctx);
  platform::SingleInstance* guard = instance.guard.get();
  plugins.add("process|restart", [&ctx, raw, guard](const Json&, shell::PluginDone done) {
    auto restarted = shell::relaunch(ctx, raw, guard);
    done(bindings::reject_text("Failed to restart: " + restarted.error()));
  });
  bindings::Dispatcher dispatcher(ctx, bindings::command_table(), ui_thread, pool, plugins);

  std::string token = ctx.settings().ipc_token.value_or(new_random_hex_token());
  shell::ipc::ServerOptions options;
  options.port = command_line->port.value_or(0);
  options.token = token;
  options.extra_origins = ctx.settings().dev_ui_origins;
  options.service_origin = ctx.settings().service_origin();
  std::unique_ptr<shell::ipc::Server> server;
  if (window_shell && !command_line->port && ctx.app_data_dir()) {
    auto preferred = options;
    preferred.port = preferred_window_port(*ctx.app_data_dir());
    server = std::make_unique<shell::ipc::Server>(std::move(preferred), dispatcher, events);
    if (!server->start()) server.reset();
  }
  if (!server) {
    server = std::make_unique<shell::ipc::Server>(std::move(options), dispatcher, events);
    if (auto started = server->start(); !started) {
      logging::get(log_target::kApp).error("Failed to start the IPC server: {}", started.error());
      std::cerr << "talven: could not be built: " << started.error() << "\n";
      return 1;
    }
  }

  if (instance.guard) {
    instance.guard->listen([&ctx, &ui_thread, main_window](platform::LaunchMessage launch) {
      ui_thread.post([&ctx, main_window, launch = std::move(launch)] {
        shell::handle_second_launch(ctx, launch, main_window);
      });
    });
  }

  // On the UI thread: in window mode the main thread, whose loop starts below.
  StartupHookHandles hook = run_startup_hook(ctx, *command_line, {.pool = pool, .main_window = main_window});

  if (command_line->ready_file) write_ready_file(*command_line->ready_file, server->origin(), server->port(), token);
  std::string url = server->origin() + "/#token=" + token;
  std::cout << url << std::endl;

  if (window_shell) {
    window_shell->on_termination_signal([&ctx] { terminate_cleanly(ctx); });
    platform::release_termination_signals();
    window_shell->run(url);
    // The window closed with the quit confirmed: the same clean-up as a signal.
    logging::get(log_target::kApp).info("Main window closed, shutting down");
    app::shutdown_children(ctx);
    exit_process(0);
  }
  shell::wait_for_termination_signal();
  terminate_cleanly(ctx);
}

}  // namespace talven
