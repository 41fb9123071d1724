#include "support/test_app.hpp"

#include <stdexcept>

#include "shell/default_plugins.hpp"
#include "types/ids.hpp"
#include "utils/platform/job.hpp"

namespace talven::testing {

TestApp::TestApp(const std::function<void(Settings&)>& adjust, std::span<const bindings::CommandSpec> table)
    : root_("talven-app"), token_(new_random_hex_token()) {
  // As the start-up hook does: dev servers and deploy scripts started by commands die with the test
  // process, even when it crashes or is killed on a time-out. Once per process; it outlives this app.
  platform::job::create_cleanup_job();
  data_dir_ = root_ / "data";
  home_dir_ = root_ / "home";
  std::filesystem::create_directories(data_dir_);
  std::filesystem::create_directories(home_dir_);
  Settings settings = Settings::for_data_dir(data_dir_);
  settings.home_dir = home_dir_;
  if (adjust) adjust(settings);
  ctx_ = std::make_unique<AppContext>(std::move(settings), events_);
  shell::register_default_plugins(plugins_, *ctx_);
  dispatcher_ = std::make_unique<bindings::Dispatcher>(*ctx_, table, ui_, pool_, plugins_);
  shell::ipc::ServerOptions options;
  options.token = token_;
  server_ = std::make_unique<shell::ipc::Server>(options, *dispatcher_, events_);
  if (auto started = server_->start(); !started) throw std::runtime_error(started.error());
}

TestApp::~TestApp() {
  server_->stop();
  pool_.shutdown();
}

std::unique_ptr<IpcClient> TestApp::connect() const { return std::make_unique<IpcClient>(port(), token_); }

}  // namespace talven::testing
