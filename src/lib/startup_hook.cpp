#include "lib/startup_hook.hpp"

#include "commands/app/shutdown_hooks.hpp"
#include "commands/deploy/commands.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/deep_links.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/settings.hpp"
#include "shell/window.hpp"
#include "utils/files/write.hpp"
#include "utils/platform/job.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven {

namespace {
constexpr std::string_view kNewUrlNotification = "deep-link://new-url";
constexpr std::string_view kDeepLinkEvent = "deep-link-received";
}  // namespace

EventHub::Subscription forward_running_instance_deep_links(AppContext& ctx, StartupHookParts parts) {
  const bool has_window = parts.main_window != nullptr;
  runtime::TaskPool* pool = &parts.pool;
  return ctx.events().subscribe([&ctx, pool, has_window](const Event& event) {
    if (event.name != kNewUrlNotification) return;
    auto urls = deep_links::parse_url_list(event.payload);
    if (!urls) return;  // not a list of URLs: ignored as a whole
    auto& log = logging::get(log_target::kApp);
    log.info("on_open_url fired with {} URLs: {}", urls->size(), deep_links::format_url_list(*urls));
    // Re-emitted from the task runtime, after the notification has been handled, in the order given.
    pool->post([&ctx, has_window, urls = std::move(*urls)] {
      auto& log = logging::get(log_target::kApp);
      for (const auto& url : urls) {
        log.info("Emitting deep-link-received: {}", deep_links::redact_for_log(url));
        ctx.emit(kDeepLinkEvent, url);
        if (has_window) {
          log.info("Also emitting to main window directly");
          ctx.emit_to(shell::kMainWindowLabel, kDeepLinkEvent, url);
        }
      }
    });
  });
}

void emit_cold_start_deep_links(AppContext& ctx, const CommandLine& command_line) {
  auto& log = logging::get(log_target::kApp);
  auto urls = deep_links::urls_in_arguments(command_line.rest);
  if (urls.empty()) {
    log.debug("No cold start deep link URLs");
    return;
  }
  log.info("Cold start deep link URLs: {}", deep_links::format_url_list(urls));
  // Emitted once each, probably before the page has subscribed; nothing sends them again.
  for (const auto& url : urls) ctx.emit(kDeepLinkEvent, url);
}

// A crash or a kill during a replacing write leaves its temporary file beside the state file, and each
// one can be as large as the state it was replacing (a recovery draft). Nothing would ever remove them.
// Only files older than a minute go: another writer's file in progress is younger.
void remove_leftovers_of_interrupted_writes(const AppContext& ctx) {
  auto data = ctx.app_data_dir();
  if (!data) return;
  std::vector<std::filesystem::path> folders = {*data, *data / "recovery"};
  if (auto tools = setup::tools_dir(ctx)) folders.push_back(*tools);
  const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
  std::size_t removed = 0;
  for (const auto& folder : folders) removed += files::remove_stale_temporaries(folder, cutoff);
  if (removed > 0) {
    logging::get(log_target::kApp).info("Removed {} temporary files left by interrupted writes", removed);
  }
}

void install_close_handling(AppContext& ctx, shell::MainWindow& window) {
  window.set_close_handler([&ctx] {
    if (ctx.quit_confirmed.load()) return true;
    // The window stays; the page asks the user and calls quit_app when they confirm.
    ctx.emit("confirm-quit", nullptr);
    return false;
  });
}

StartupHookHandles run_startup_hook(AppContext& ctx, const CommandLine& command_line, StartupHookParts parts) {
  auto& log = logging::get(log_target::kApp);
  log.info("Application starting up");
  log.debug("App handle initialized for package: {}", kProductName);
  platform::job::create_cleanup_job();
  remove_leftovers_of_interrupted_writes(ctx);
  // The quit flow (and a termination signal) ends every deploy job still running.
  app::set_deploy_jobs_cleanup(&deploy::cleanup_deploy_jobs);

  StartupHookHandles handles;
  handles.deep_links = forward_running_instance_deep_links(ctx, parts);
  emit_cold_start_deep_links(ctx, command_line);
  if (parts.main_window != nullptr) install_close_handling(ctx, *parts.main_window);
  return handles;
}

}  // namespace talven
