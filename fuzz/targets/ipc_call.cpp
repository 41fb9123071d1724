// A WebSocket call frame from parsing to the command: the frame parser, the command table lookup, the
// argument binder and the dispatcher (plugin facilities included). Handlers are stand-ins that read
// every bound argument (support/bound_args.hpp). Every frame must be answered exactly once.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string_view>

#include "bindings/dispatch.hpp"
#include "lib/context.hpp"
#include "shell/events.hpp"
#include "shell/ipc/call_frame.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"
#include "utils/runtime/task_pool.hpp"

namespace {

using namespace talven;

// Runs the UI thread's commands at once, on the caller's thread.
struct InlineUiThread final : UiThread {
  void post(std::function<void()> task) override { task(); }
};

struct World {
  EventHub events;
  AppContext ctx{Settings{}, events};
  InlineUiThread ui;
  runtime::TaskPool pool{2};
  shell::PluginRegistry plugins;
  bindings::Dispatcher dispatcher{ctx, bindings::command_table(), ui, pool, plugins};
  World() {
    plugins.add("fuzz|echo", [](const Json& args, shell::PluginDone done) { done(args); });
    plugins.add("fuzz|throws", [](const Json& args, shell::PluginDone) { (void)args.at("missing"); });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  auto call = shell::ipc::parse_call(std::string_view(reinterpret_cast<const char*>(data), size), {});
  if (!call) {
    if (call.error().reason.empty()) std::abort();
    return 0;
  }
  auto answered = std::make_shared<std::promise<bindings::Reply>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  world.dispatcher.dispatch(call->cmd, std::move(call->args), [answered, count](bindings::Reply reply) {
    if (count->fetch_add(1) != 0) std::abort();  // answered twice
    answered->set_value(std::move(reply));
  });
  auto reply = answered->get_future().get();
  // A rejection is a text (the shell's own) and an answer is valid JSON on the wire.
  (void)dump_compact(reply ? *reply : reply.error());
  return 0;
}
