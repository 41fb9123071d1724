#include "bindings/dispatch.hpp"

#include <memory>
#include <string>

#include "lib/context.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven::bindings {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

Reply run_guarded(const CommandSpec& spec, AppContext& ctx, const Json& args) {
  try {
    return spec.handler(ctx, Args(args));
  } catch (const std::exception& e) {
    // Commands report failures as values; an exception here is a bug, reported rather than crashing.
    return reject_text("command `" + std::string(spec.name) + "` failed: " + e.what());
  } catch (...) {
    return reject_text("command `" + std::string(spec.name) + "` failed");
  }
}
}  // namespace

void Dispatcher::dispatch(std::string_view command, Json args, Done done) {
  if (command.starts_with(kPluginPrefix)) {
    std::string name(command.substr(kPluginPrefix.size()));
    auto handler = plugins_.find(name);
    if (!handler) {
      done(reject_text("plugin `" + name + "` not found"));
      return;
    }
    pool_.post([handler = std::move(handler), args = std::move(args), done = std::move(done)]() mutable {
      try {
        handler(args, std::move(done));
      } catch (...) {
      }
    });
    return;
  }

  const CommandSpec* spec = find_command(table_, command);
  if (spec == nullptr) {
    done(reject_text("command `" + std::string(command) + "` not found"));
    return;
  }
  if (auto ok = validate_args(spec->name, spec->args, args); !ok) {
    done(reject_text(ok.error()));
    return;
  }
  auto task = [this, spec, args = std::move(args), done = std::move(done)]() mutable {
    done(run_guarded(*spec, ctx_, args));
  };
  if (spec->run_on == RunOn::UiThread) {
    ui_.post(std::move(task));
  } else {
    pool_.post(std::move(task));
  }
}

}  // namespace talven::bindings
