#include "bindings/dispatch.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "lib/context.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven::bindings {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

// A call's reply, delivered at most once whoever answers first.
class AnswerOnce {
 public:
  explicit AnswerOnce(Dispatcher::Done done) : done_(std::move(done)) {}
  void answer(Reply reply) {
    if (answered_.exchange(true)) return;
    done_(std::move(reply));
  }

 private:
  std::atomic<bool> answered_{false};
  Dispatcher::Done done_;
};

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
    // The handler gets a reply that answers at most once, and this side keeps a way to answer too: a
    // handler that throws (before or after handing its reply on) still answers its call, with an error,
    // unless it answered already.
    auto once = std::make_shared<AnswerOnce>(std::move(done));
    pool_.post([handler = std::move(handler), args = std::move(args), once, name = std::move(name)]() {
      try {
        handler(args, [once](Reply reply) { once->answer(std::move(reply)); });
      } catch (const std::exception& e) {
        once->answer(reject_text("plugin `" + name + "` failed: " + e.what()));
      } catch (...) {
        once->answer(reject_text("plugin `" + name + "` failed"));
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
