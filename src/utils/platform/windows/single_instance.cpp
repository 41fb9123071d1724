// The single-instance endpoint on Windows: a named mutex says who is first (the system releases it however
// the process ends), and a named pipe in the user's session carries the hand-over. Both names hold the
// AppDataDir key, so two data folders are two applications. The pipe accepts only the current user
// (the default security of a pipe created by this user) and only local clients.
// Untested on Windows itself (compiled and linked by the mingw-w64 check only).
#include "utils/platform/single_instance.hpp"

#include "utils/platform/windows/win_base.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace talven::platform {

namespace {

constexpr DWORD kMaxMessageBytes = 1 << 20;
constexpr auto kConnectPatience = std::chrono::seconds(10);
constexpr DWORD kIoTimeoutMs = 10000;

std::wstring pipe_name(const std::string& key) { return L"\\\\.\\pipe\\dev.talven.desktop-" + win::widen(key); }
std::wstring mutex_name(const std::string& key) { return L"Local\\dev.talven.desktop-" + win::widen(key); }

std::string os_error(const std::string& what) { return what + ": " + win::last_error_text(); }

// One read or write, waited for at most kIoTimeoutMs so a peer that stalls cannot hold the other side.
// Works on both ends: the listening side's pipe is opened for overlapped I/O, the client's is not
// (its operations then complete at once).
bool transfer(HANDLE h, void* buffer, DWORD size, DWORD* done, bool reading) {
  win::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  BOOL ok = reading ? ::ReadFile(h, buffer, size, nullptr, &ov) : ::WriteFile(h, buffer, size, nullptr, &ov);
  if (!ok && ::GetLastError() != ERROR_IO_PENDING) return false;
  if (::WaitForSingleObject(event.get(), kIoTimeoutMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(h, &ov);
    ::GetOverlappedResult(h, &ov, done, TRUE);
    return false;
  }
  return ::GetOverlappedResult(h, &ov, done, FALSE) != FALSE;
}

bool write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!transfer(h, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written, false) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// One message: a 4-byte little-endian length, then the bytes (message-mode pipes would do the framing,
// but byte mode keeps both ends' reads simple).
bool write_framed(HANDLE h, std::string_view bytes) {
  auto n = static_cast<std::uint32_t>(bytes.size());
  char header[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff), static_cast<char>((n >> 16) & 0xff),
                    static_cast<char>((n >> 24) & 0xff)};
  return write_all(h, std::string_view(header, 4)) && write_all(h, bytes);
}

bool read_exact(HANDLE h, char* out, DWORD size) {
  DWORD done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!transfer(h, out + done, size - done, &n, true) || n == 0) return false;
    done += n;
  }
  return true;
}

std::optional<std::string> read_framed(HANDLE h) {
  unsigned char header[4];
  if (!read_exact(h, reinterpret_cast<char*>(header), 4)) return std::nullopt;
  std::uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (n > kMaxMessageBytes) return std::nullopt;
  std::string text(n, '\0');
  if (n > 0 && !read_exact(h, text.data(), n)) return std::nullopt;
  return text;
}

std::expected<void, std::string> hand_over(const std::wstring& name, const LaunchMessage& message) {
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    win::UniqueHandle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe.valid()) {
      if (!write_framed(pipe.get(), encode_launch_message(message))) {
        return std::unexpected(os_error("cannot send the arguments to the running instance"));
      }
      auto reply = read_framed(pipe.get());
      if (!reply || *reply != "ok") return std::unexpected(std::string("the running instance did not confirm the hand-over"));
      return {};
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(name.c_str(), 1000);
    } else if (error != ERROR_FILE_NOT_FOUND) {
      return std::unexpected("cannot reach the running instance: " + win::error_text(error));
    } else {
      // The first instance holds the mutex from before its pipe exists.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(std::string("the running instance does not answer"));
    }
  }
}

}  // namespace

struct SingleInstance::Impl {
  win::UniqueHandle mutex_handle;
  std::wstring name;
  win::UniqueHandle stop_event;
  std::mutex mutex;
  std::thread thread;
  std::atomic<bool> released{false};

  void serve(const std::function<void(LaunchMessage)>& on_launch) {
    while (!released.load()) {
      win::UniqueHandle pipe(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
      if (!pipe.valid()) return;
      win::UniqueHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      OVERLAPPED ov{};
      ov.hEvent = connected.get();
      BOOL ok = ::ConnectNamedPipe(pipe.get(), &ov);
      DWORD error = ok ? ERROR_PIPE_CONNECTED : ::GetLastError();
      if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connected.get(), stop_event.get()};
        DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0) {
          ::CancelIo(pipe.get());
          return;
        }
        DWORD ignored = 0;
        if (!::GetOverlappedResult(pipe.get(), &ov, &ignored, FALSE)) continue;
      } else if (error != ERROR_PIPE_CONNECTED) {
        continue;
      }
      auto text = read_framed(pipe.get());
      if (text) {
        if (auto message = decode_launch_message(*text)) {
          on_launch(std::move(*message));
          write_framed(pipe.get(), "ok");
          ::FlushFileBuffers(pipe.get());
        }
      }
      ::DisconnectNamedPipe(pipe.get());
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
  release();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void SingleInstance::listen(std::function<void(LaunchMessage)> on_launch) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->thread.joinable() || impl_->released) return;
  impl_->thread = std::thread([impl = impl_.get(), on_launch = std::move(on_launch)] { impl->serve(on_launch); });
}

void SingleInstance::release() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->released.exchange(true)) return;
  ::SetEvent(impl_->stop_event.get());
  impl_->mutex_handle.reset();
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& app_data_dir,
                                                                const LaunchMessage& message) {
  std::string key = instance_key(app_data_dir);
  win::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, mutex_name(key).c_str()));
  if (!mutex.valid()) return std::unexpected(os_error("cannot create the instance mutex"));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    LaunchMessage m = message;
    if (m.cwd.empty()) {
      std::error_code ec;
      auto cwd = std::filesystem::current_path(ec);
      if (!ec) m.cwd = win::narrow(cwd.wstring());
    }
    if (auto sent = hand_over(pipe_name(key), m); !sent) return std::unexpected(sent.error());
    return InstanceClaim{HandedOver{}};
  }
  auto impl = std::make_unique<SingleInstance::Impl>();
  impl->mutex_handle = std::move(mutex);
  impl->name = pipe_name(key);
  impl->stop_event = win::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!impl->stop_event.valid()) return std::unexpected(os_error("cannot create an event"));
  return InstanceClaim{std::make_unique<SingleInstance>(std::move(impl))};
}

}  // namespace talven::platform
