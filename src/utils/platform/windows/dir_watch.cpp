// ReadDirectoryChangesW watches the whole subtree with one handle; skipped folders are filtered out of
// what it reports. The read is overlapped so a wait can end on a time-out or a wake as well.
#include "utils/platform/dir_watch.hpp"

#include <array>
#include <vector>

#include "utils/platform/windows/win_base.hpp"

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

}  // namespace

struct DirWatch::Impl {
  fs::path root;
  SkipDir skip_dir;
  win::UniqueHandle folder;
  win::UniqueHandle read_done;  // signalled when the overlapped read completes
  win::UniqueHandle wake_event;
  OVERLAPPED overlapped{};
  bool pending = false;
  // DWORD-aligned, as ReadDirectoryChangesW requires.
  std::vector<DWORD> buffer = std::vector<DWORD>(16 * 1024);

  bool start_read() {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = read_done.get();
    pending = ::ReadDirectoryChangesW(folder.get(), buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)),
                                      TRUE, kFilter, nullptr, &overlapped, nullptr) != FALSE;
    return pending;
  }

  // True when a folder on the way from the root to `relative` (the last element excluded) is skipped.
  bool inside_skipped(const fs::path& relative) const {
    fs::path prefix;
    const fs::path parent = relative.parent_path();
    for (const auto& part : parent) {
      prefix /= part;
      if (skip_dir(prefix)) return true;
    }
    return false;
  }

  ~Impl() {
    if (pending) {
      ::CancelIoEx(folder.get(), &overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(folder.get(), &overlapped, &ignored, TRUE);
    }
  }
};

DirWatch::DirWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirWatch::~DirWatch() = default;

std::expected<std::unique_ptr<DirWatch>, std::string> DirWatch::open(const fs::path& root, SkipDir skip_dir) {
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->skip_dir = std::move(skip_dir);
  impl->folder.reset(::CreateFileW(root.wstring().c_str(), FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!impl->folder.valid()) return std::unexpected(win::last_error_text());
  impl->read_done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  impl->wake_event.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!impl->read_done.valid() || !impl->wake_event.valid()) return std::unexpected(win::last_error_text());
  if (!impl->start_read()) return std::unexpected(win::last_error_text());
  return std::unique_ptr<DirWatch>(new DirWatch(std::move(impl)));
}

std::expected<std::vector<fs::path>, std::string> DirWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
  Impl& self = *impl_;
  std::vector<fs::path> changed;
  if (!self.pending && !self.start_read()) return std::unexpected(win::last_error_text());
  const std::array<HANDLE, 2> handles{self.read_done.get(), self.wake_event.get()};
  const DWORD ms = timeout ? static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(timeout->count(), INFINITE - 1))
                           : INFINITE;
  const DWORD which = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, ms);
  if (which == WAIT_FAILED) return std::unexpected(win::last_error_text());
  if (which != WAIT_OBJECT_0) return changed;  // woken or timed out

  DWORD bytes = 0;
  self.pending = false;
  const BOOL ok = ::GetOverlappedResult(self.folder.get(), &self.overlapped, &bytes, FALSE);
  ::ResetEvent(self.read_done.get());
  if (!ok) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_NOTIFY_ENUM_DIR) return std::unexpected(win::error_text(error));
    bytes = 0;
  }
  if (bytes == 0) {
    changed.emplace_back();  // the system's buffer overflowed: changes were lost
  } else {
    const auto* base = reinterpret_cast<const char*>(self.buffer.data());
    for (DWORD offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
      const fs::path relative(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
      if (!self.inside_skipped(relative) && !self.skip_dir(relative)) changed.push_back(relative);
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
  if (!self.start_read()) return std::unexpected(win::last_error_text());
  return changed;
}

void DirWatch::wake() { ::SetEvent(impl_->wake_event.get()); }

}  // namespace talven::platform
