#include "utils/platform/process_info.hpp"

#include <iterator>

#include "utils/platform/windows/win_base.hpp"
#include "utils/text/utf8.hpp"

namespace talven::platform {

// Windows offers no cheap, reliable way to read another process's working directory; the recorded id is
// trusted as it always was there.
bool process_works_in_folder(std::uint32_t, const std::filesystem::path&) { return true; }

std::string process_name(std::uint32_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return "unknown";
  wchar_t buffer[32768];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  const bool ok = ::QueryFullProcessImageNameW(process, 0, buffer, &size) != 0;
  ::CloseHandle(process);
  if (!ok || size == 0) return "unknown";
  return text::path_to_utf8_lossy(std::filesystem::path(std::wstring(buffer, size)).filename());
}

}  // namespace talven::platform
