#include "support/fake_apps.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/ports.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

FakeDevServer start_fake_dev_server(std::uint16_t port, const fs::path& project_dir) {
  fs::create_directories(project_dir);
  fs::path pid_file = project_dir / ("listener-" + std::to_string(port));
  auto child = platform::spawn({.program = "/bin/sh",
                                .args = {"-c", "\"$0\" \"$1\" v4 & echo $! > \"$2\"; wait", TALVEN_FAKE_TCP_LISTENER,
                                         std::to_string(port), pid_file.string()},
                                .cwd = project_dir,
                                .end_with_parent = true});
  if (!child) throw std::runtime_error("cannot start the dev server stand-in: " + child.error().reason);
  FakeDevServer server{std::move(*child), read_pid_file(pid_file)};
  EXPECT_TRUE(eventually([&] { return port_accepts(port); })) << "the stand-in does not listen on " << port;
  return server;
}

Json project_entry(const std::string& id, const std::string& name, const fs::path& dir, std::uint16_t port,
                   std::optional<std::uint32_t> server_pid) {
  return Json{{"id", id},
              {"name", name},
              {"slug", dir.filename().string()},
              {"path", dir.string()},
              {"port", port},
              {"template", "claude"},
              {"go_server_pid", server_pid ? Json(*server_pid) : Json(nullptr)},
              {"created_at", "2026-01-31T14:05:09+00:00"}};
}

Json write_projects_file(const fs::path& data_dir, const Json& projects, std::uint16_t next_port) {
  Json registry = {{"projects", projects}, {"next_port", next_port}};
  write_text(data_dir / "projects.json", dump_pretty(registry));
  return registry;
}

fs::path install_fake_claude(const fs::path& home_dir) {
  fs::path target = home_dir / ".local" / "bin" / "claude";
  fs::create_directories(target.parent_path());
  fs::copy_file(fs::path(TALVEN_SOURCE_DIR) / "tests" / "fakes" / "claude", target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return target;
}

fs::path ko_location(const fs::path& data_dir) { return data_dir / "tools" / "ko" / "ko"; }

fs::path flyctl_location(const fs::path& home_dir) { return home_dir / ".fly" / "bin" / "flyctl"; }

}  // namespace talven::testing
