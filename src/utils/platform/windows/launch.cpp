// Untested on Windows itself (compiled and linked by the mingw-w64 check only).
#include "utils/platform/launch.hpp"

#include "utils/platform/windows/win_base.hpp"

#include <shellapi.h>

namespace talven::platform {

std::expected<void, std::string> open_with_system_handler(const std::string& url) {
  // The URL is one parameter of the "open" verb, never part of a command line; the caller has already
  // refused every scheme but http, https and mailto.
  std::wstring wide = win::widen(url);
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32.
  if (result <= 32) return std::unexpected("cannot open the link: " + win::error_text(static_cast<DWORD>(result)));
  return {};
}

std::expected<std::string, std::string> current_executable() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::unexpected("cannot find the running executable: " + win::last_error_text());
  buf.resize(n);
  return win::narrow(buf);
}

}  // namespace talven::platform
