// Notifications on Windows through the notification-area balloon (Shell_NotifyIconW with NIF_INFO), which
// Windows 10 and later show as a toast and keep in the notification centre. A true toast needs the WinRT
// toast API and an AppUserModelID registered by an installer; the balloon needs neither. The icon is added
// for the notification and removed shortly after, so no stray icon stays in the notification area.
// Untested on Windows itself (compiled and linked by the mingw-w64 check only).
#include "utils/platform/desktop_notification.hpp"

#include "utils/platform/windows/win_base.hpp"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace talven::platform {

namespace {

// Shown text is cut to the sizes of NOTIFYICONDATAW's fixed arrays (title 64, body 256 UTF-16 units).
template <std::size_t N>
void copy_text(wchar_t (&out)[N], const std::wstring& text) {
  std::size_t n = std::min(text.size(), N - 1);
  text.copy(out, n);
  out[n] = L'\0';
}

}  // namespace

std::expected<void, std::string> show_desktop_notification(const std::string& title,
                                                           const std::optional<std::string>& body) {
  // One thread per notification owns its window and icon from start to end (a window belongs to the
  // thread that made it); the caller waits only until the icon is up.
  std::promise<std::expected<void, std::string>> shown;
  auto result = shown.get_future();
  std::thread([title, body, shown = std::move(shown)]() mutable {
    // A message-only window owns the icon; nothing is sent to it.
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"talven notification", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    if (owner == nullptr) {
      shown.set_value(std::unexpected("cannot create the notification owner: " + win::last_error_text()));
      return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 1;
    data.uFlags = NIF_INFO | NIF_ICON | NIF_TIP;
    data.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    copy_text(data.szTip, L"talven");
    // Plain text: the balloon gives "<" and "&" no meaning.
    copy_text(data.szInfoTitle, win::widen(title));
    copy_text(data.szInfo, win::widen(body.value_or(std::string())));
    data.dwInfoFlags = NIIF_NONE | NIIF_NOSOUND;
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
      shown.set_value(std::unexpected("the notification area refused the notification: " + win::last_error_text()));
      ::DestroyWindow(owner);
      return;
    }
    shown.set_value({});
    // Taken down once the toast has gone to the notification centre.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    ::DestroyWindow(owner);
  }).detach();
  return result.get();
}

}  // namespace talven::platform
