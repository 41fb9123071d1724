#pragma once
// Shared set-up of the project tests: a private copy of the Go template, Debian's Go standing in for the
// private toolchain, a registry whose next port is free on this machine, and small HTTP probes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/ipc_client.hpp"
#include "support/ports.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace talven::testing {

// <dir>/workspace-go: a copy of the shipped template, changed by `adjust`. Returns the resource folder
// (the one to put in Settings::resource_dir).
std::filesystem::path make_template(const TempDir& dir,
                                    const std::function<void(const std::filesystem::path&)>& adjust = {});

// A TestApp whose resource folder is `resources`, with the committer address given.
inline constexpr const char* kTestGitEmail = "builder@projects.test";
std::unique_ptr<TestApp> make_projects_app(const std::filesystem::path& resources);

// Points ToolsDir's Go (<AppDataDir>/tools/go) at Debian's installation. False when there is none.
bool install_system_go(const std::filesystem::path& data_dir);


// Writes an empty registry whose next project gets a port free on this machine, so tests that kill by
// port never touch another program's server. Returns that port.
std::uint16_t seed_registry_with_free_port(const std::filesystem::path& data_dir);

// The registry as JSON.
Json read_registry(const std::filesystem::path& data_dir);

struct Probe {
  int status = 0;
  std::string headers;  // raw header block
  std::string body;
};
// One GET to 127.0.0.1:<port>; none when nothing answers.
std::optional<Probe> http_get(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Polls until `port` answers "/" (true) or the deadline passes.
bool wait_until_serving(std::uint16_t port, std::chrono::milliseconds deadline);
// Polls until nothing accepts connections on `port` (true) or the deadline passes.
bool wait_until_port_free(std::uint16_t port, std::chrono::milliseconds deadline);

// An open event stream: the response head has been read; the connection stays open until destroyed.
class EventStream {
 public:
  EventStream(std::uint16_t port, const std::string& target, const std::string& origin);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  [[nodiscard]] const std::string& head() const { return head_; }
  // True when the server has closed the stream within `wait`.
  bool closed_within(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
  std::string head_;
};

// The argument of the commands that name one project.
Json id_arg(const Json& project);

// A projects app over a private copy of the template whose registry hands out a free port. Whatever a
// test fails on, every server still running is stopped at tear-down. Subclasses adjust the template
// copy before the app starts.
class ProjectServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual void adjust_template(const std::filesystem::path& /*template_dir*/) {}

  std::filesystem::path project_dir(const std::string& slug) const { return app_->data_dir() / "projects" / slug; }

  TempDir tmp_;
  std::filesystem::path resources_;
  std::unique_ptr<TestApp> app_;
  std::unique_ptr<IpcClient> client_;
  std::uint16_t port_ = 0;
};

}  // namespace talven::testing
