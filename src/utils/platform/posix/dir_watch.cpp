// inotify has no recursive watch: every folder gets its own, and a folder that appears later (created,
// or moved in) is added when its creation is read, together with whatever was already put inside it.
#include "utils/platform/dir_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "utils/files/io_error.hpp"
#include "utils/platform/posix/unique_fd.hpp"

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

struct DirWatch::Impl {
  fs::path root;
  SkipDir skip_dir;
  posix::UniqueFd inotify;
  posix::UniqueFd wake_fd;
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> folder relative to the root

  // Watches `relative` and the folders below it; the files already inside are appended to `found` (a
  // folder moved in or created with content must count as a change of those files).
  // False (errno set) when the folder itself cannot be watched: gone again, or not a folder.
  bool add_tree(const fs::path& relative, std::vector<fs::path>* found) {
    const fs::path full = relative.empty() ? root : root / relative;
    const int wd = ::inotify_add_watch(inotify.get(), full.c_str(), kMask);
    if (wd < 0) return false;
    folders[wd] = relative;
    std::error_code ec;
    for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path child = relative / it->path().filename();
      std::error_code type_ec;
      if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
        if (!skip_dir(child)) (void)add_tree(child, found);
      } else if (found != nullptr) {
        found->push_back(child);
      }
    }
    return true;
  }
};

DirWatch::DirWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirWatch::~DirWatch() = default;

std::expected<std::unique_ptr<DirWatch>, std::string> DirWatch::open(const fs::path& root, SkipDir skip_dir) {
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->skip_dir = std::move(skip_dir);
  impl->inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!impl->inotify.valid()) return std::unexpected(files::last_os_error());
  impl->wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake_fd.valid()) return std::unexpected(files::last_os_error());
  if (!impl->add_tree(fs::path(), nullptr)) return std::unexpected(files::last_os_error());
  return std::unique_ptr<DirWatch>(new DirWatch(std::move(impl)));
}

std::expected<std::vector<fs::path>, std::string> DirWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
  Impl& self = *impl_;
  std::array<pollfd, 2> fds{pollfd{.fd = self.inotify.get(), .events = POLLIN, .revents = 0},
                            pollfd{.fd = self.wake_fd.get(), .events = POLLIN, .revents = 0}};
  const int ms = timeout ? static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout->count(), INT_MAX)) : -1;
  int ready = 0;
  do {
    ready = ::poll(fds.data(), fds.size(), ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::unexpected(files::last_os_error());
  std::vector<fs::path> changed;
  if ((fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)::read(self.wake_fd.get(), &count, sizeof count);
    return changed;
  }
  if ((fds[0].revents & POLLIN) == 0) return changed;

  alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(self.inotify.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) return std::unexpected(files::last_os_error());
    if (n == 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed.emplace_back();
        continue;
      }
      auto folder = self.folders.find(event->wd);
      if (folder == self.folders.end()) continue;
      if ((event->mask & IN_IGNORED) != 0) {  // the folder itself is gone
        self.folders.erase(folder);
        continue;
      }
      if (event->len == 0) continue;  // an event about the watched folder itself
      const fs::path relative = folder->second / std::string(event->name);
      const bool is_dir = (event->mask & IN_ISDIR) != 0;
      if (is_dir && self.skip_dir(relative)) continue;
      if (is_dir && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) (void)self.add_tree(relative, &changed);
      changed.push_back(relative);
    }
  }
  return changed;
}

void DirWatch::wake() {
  const std::uint64_t one = 1;
  (void)::write(impl_->wake_fd.get(), &one, sizeof one);
}

}  // namespace talven::platform
