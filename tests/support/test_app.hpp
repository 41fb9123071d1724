#pragma once
// The whole backend in the test process: a temporary AppDataDir (and HomeDir), the event hub, the command
// table, the runtime, and the IPC server on a free loopback port. Tests talk to it with IpcClient, or call
// command functions directly with ctx().
#include <functional>
#include <memory>
#include <string>

#include "bindings/dispatch.hpp"
#include "lib/context.hpp"
#include "lib/settings.hpp"
#include "shell/events.hpp"
#include "shell/ipc/server.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"
#include "support/ipc_client.hpp"
#include "support/temp_dir.hpp"
#include "utils/runtime/task_pool.hpp"

namespace talven::testing {

class TestApp {
 public:
  // `adjust` may change the settings before the context is built (download hosts, service base...).
  explicit TestApp(const std::function<void(Settings&)>& adjust = {},
                   std::span<const bindings::CommandSpec> table = bindings::command_table());
  ~TestApp();

  [[nodiscard]] AppContext& ctx() { return *ctx_; }
  [[nodiscard]] EventHub& events() { return events_; }
  [[nodiscard]] const std::filesystem::path& data_dir() const { return data_dir_; }
  [[nodiscard]] const std::filesystem::path& home_dir() const { return home_dir_; }
  [[nodiscard]] std::uint16_t port() const { return server_->port(); }
  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] shell::PluginRegistry& plugins() { return plugins_; }
  [[nodiscard]] runtime::TaskPool& pool() { return pool_; }

  // A new WebSocket client of this app's server.
  [[nodiscard]] std::unique_ptr<IpcClient> connect() const;

 private:
  TempDir root_;
  std::filesystem::path data_dir_;
  std::filesystem::path home_dir_;
  std::string token_;
  EventHub events_;
  std::unique_ptr<AppContext> ctx_;
  runtime::TaskPool pool_;
  DedicatedUiThread ui_;
  shell::PluginRegistry plugins_;
  std::unique_ptr<bindings::Dispatcher> dispatcher_;
  std::unique_ptr<shell::ipc::Server> server_;
};

}  // namespace talven::testing
