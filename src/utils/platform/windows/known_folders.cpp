#include "utils/platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  if (FAILED(hr)) {
    if (raw != nullptr) ::CoTaskMemFree(raw);
    return std::unexpected("SHGetKnownFolderPath failed with HRESULT " + std::to_string(static_cast<long>(hr)));
  }
  fs::path p(raw);
  ::CoTaskMemFree(raw);
  return p;
}

}  // namespace

std::expected<fs::path, std::string> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

std::expected<fs::path, std::string> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

fs::path profile_folder() {
  auto p = known_folder(FOLDERID_Profile);
  return p ? *p : fs::path();
}

fs::path executable_folder() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return fs::path(buf).parent_path();
}

}  // namespace talven::platform
