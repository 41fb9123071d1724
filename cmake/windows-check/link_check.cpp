// Linked (never run) by scripts/windows-check.sh: every platform function the rest of the application
// calls must have a Windows definition, or this program does not link.
#include <cstdio>

#include "utils/files/write.hpp"
#include "utils/platform/desktop_notification.hpp"
#include "utils/platform/dir_watch.hpp"
#include "utils/platform/interrupt.hpp"
#include "utils/platform/file_sync.hpp"
#include "utils/platform/job.hpp"
#include "utils/platform/kill.hpp"
#include "utils/platform/launch.hpp"
#include "utils/platform/known_folders.hpp"
#include "utils/platform/locale.hpp"
#include "utils/platform/process.hpp"
#include "utils/platform/pty.hpp"
#include "utils/platform/random.hpp"
#include "utils/platform/single_instance.hpp"

using namespace talven::platform;

int main(int argc, char**) {
  if (argc < 100) return 0;
  job::create_cleanup_job();
  job::assign(1);
  (void)job::is_active();
  kill_process_tree(1);
  kill_process_on_port(1);
  kill_processes_in_dir("C:\\x");
  auto child = spawn({.program = "cmd.exe"});
  if (child) {
    (void)child->pid();
    (void)child->take_stdin();
    (void)child->take_stdout();
    (void)child->take_stderr();
    (void)child->try_wait();
    (void)child->kill();
    (void)send_interrupt(*child);
    (void)child->wait();
  }
  (void)run_captured({.program = "cmd.exe"});
  auto pty = start_pty({.program = default_shell()});
  if (pty) {
    std::uint8_t buf[16];
    (void)(*pty)->write(buf);
    (void)(*pty)->flush();
    (void)(*pty)->resize(1, 1);
    (void)(*pty)->read(buf);
    (*pty)->stop_reading();
    (void)(*pty)->pid();
    (void)(*pty)->kill();
  }
  (void)roaming_app_data_folder();
  (void)local_app_data_folder();
  (void)profile_folder();
  (void)executable_folder();
  (void)user_locale();
  std::byte random[4];
  secure_random_bytes(random);
  (void)open_for_write("x", true);
  sync_folder(".");
  auto claim = claim_single_instance("C:\\x", {});
  if (claim && std::holds_alternative<std::unique_ptr<SingleInstance>>(*claim)) {
    auto& instance = std::get<std::unique_ptr<SingleInstance>>(*claim);
    instance->listen([](LaunchMessage) {});
    instance->release();
  }
  (void)launch_detached({"x"}, std::chrono::milliseconds(0));
  (void)open_with_system_handler("https://example.com/");
  (void)current_executable();
  (void)show_desktop_notification("t", std::nullopt);
  if (auto watch = DirWatch::open("C:\\x", [](const std::filesystem::path&) { return false; })) {
    (void)(*watch)->wait(std::chrono::milliseconds(1));
    (*watch)->wake();
  }
  std::puts("linked");
  return 0;
}
