#include "utils/platform/job.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/windows/job_internal.hpp"

#include <atomic>
#include <mutex>

namespace talven::platform {

namespace {
// Written once by the start-up hook, read without locking afterwards.
std::atomic<HANDLE> g_job{nullptr};
std::once_flag g_once;
auto& log() { return logging::get(log_target::kJob); }
}  // namespace

namespace win {

HANDLE cleanup_job() { return g_job.load(); }

void assign_to_cleanup_job(HANDLE process, DWORD pid) {
  HANDLE job = g_job.load();
  if (job == nullptr) return;
  if (::AssignProcessToJobObject(job, process)) {
    log().info("job::assign: process {} added to cleanup job", pid);
  } else {
    log().warn("job::assign: failed to assign process {} to job", pid);
  }
}

}  // namespace win

namespace job {

void create_cleanup_job() {
  std::call_once(g_once, [] {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
      log().error("Failed to create Windows Job Object");
      return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      log().error("Failed to set Job Object kill-on-close limit");
      ::CloseHandle(job);
      return;
    }
    // Never closed: the handle closes when the process ends, however it ends, and the system then kills
    // every process in the job.
    g_job.store(job);
    log().info("Windows Job Object created (kill-on-close enabled)");
  });
}

bool is_active() { return g_job.load() != nullptr; }

void assign(std::uint32_t pid) {
  if (g_job.load() == nullptr) return;
  HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) {
    log().warn("job::assign: failed to open process {}", pid);
    return;
  }
  win::assign_to_cleanup_job(process, pid);
  ::CloseHandle(process);
}

}  // namespace job

}  // namespace talven::platform
