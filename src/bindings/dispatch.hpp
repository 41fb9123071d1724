#pragma once
// Dispatch of one call: the name is matched against the command table (or the shell's plugin:
// facilities), the arguments are checked, and the command runs on its thread; `done` receives the reply
// exactly once (never, for quit_app, whose process exits).
#include <functional>
#include <span>
#include <string_view>

#include "bindings/command_table.hpp"
#include "types/json.hpp"

namespace talven {
class AppContext;
class UiThread;
namespace runtime {
class TaskPool;
}
namespace shell {
class PluginRegistry;
}
}  // namespace talven

namespace talven::bindings {

class Dispatcher {
 public:
  using Done = std::function<void(Reply)>;

  Dispatcher(AppContext& ctx, std::span<const CommandSpec> table, UiThread& ui, runtime::TaskPool& pool,
             shell::PluginRegistry& plugins)
      : ctx_(ctx), table_(table), ui_(ui), pool_(pool), plugins_(plugins) {}

  void dispatch(std::string_view command, Json args, Done done);

 private:
  AppContext& ctx_;
  std::span<const CommandSpec> table_;
  UiThread& ui_;
  runtime::TaskPool& pool_;
  shell::PluginRegistry& plugins_;
};

}  // namespace talven::bindings
