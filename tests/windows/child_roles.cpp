#include "child_roles.hpp"

#include <windows.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "utils/platform/job.hpp"
#include "utils/platform/process.hpp"
#include "utils/platform/single_instance.hpp"

namespace talven::wintest {

namespace fs = std::filesystem;

fs::path self_path() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return fs::path(std::wstring(buf, n));
}

bool process_alive(std::uint32_t pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return false;
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

bool wait_process_gone(std::uint32_t pid, unsigned ms) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return true;
  bool gone = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
  CloseHandle(h);
  return gone;
}

namespace {

platform::Child start_sleeper(bool assign_to_job) {
  auto child = platform::spawn({.program = self_path(), .args = {"--role=sleep"}, .assign_to_job = assign_to_job});
  if (!child) {
    std::cerr << "spawn failed: " << child.error().reason << "\n";
    std::exit(3);
  }
  return std::move(*child);
}

}  // namespace

int run_role(std::string_view role, int argc, char** argv) {
  if (role == "echo") {
    std::string line;
    while (std::getline(std::cin, line)) std::cout << line << "\n";
    return 0;
  }
  if (role == "args") {
    for (int i = 0; i < argc; ++i) std::cout << argv[i] << "\n";
    return 0;
  }
  if (role == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (role == "job-parent") {
    platform::job::create_cleanup_job();
    if (!platform::job::is_active()) return 4;
    auto child = start_sleeper(true);
    // The job logs to standard output too; the marker sets the pid apart from those lines.
    std::cout << "PID=" << child.pid() << std::endl;
    return 0;
  }
  if (role == "second-launch" && argc >= 1) {
    platform::LaunchMessage message{.args = {}, .cwd = "C:\\work"};
    for (int i = 1; i < argc; ++i) message.args.emplace_back(argv[i]);
    auto claim = platform::claim_single_instance(fs::path(argv[0]), message);
    if (!claim) return 5;
    return std::holds_alternative<platform::HandedOver>(*claim) ? 0 : 6;
  }
  return 2;
}

}  // namespace talven::wintest
