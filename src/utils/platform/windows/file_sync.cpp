#include "utils/platform/file_sync.hpp"

#include <windows.h>

namespace talven::platform {

namespace {
std::string last_error_text() {
  DWORD code = ::GetLastError();
  char* buf = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  std::string text = n != 0 && buf != nullptr ? std::string(buf, n) : std::string("unknown error");
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

WritableFile::~WritableFile() {
  if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

std::expected<void, std::string> WritableFile::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(as_handle(handle_), p, chunk, &written, nullptr)) return std::unexpected(last_error_text());
    p += written;
    left -= written;
  }
  return {};
}

std::expected<void, std::string> WritableFile::sync() {
  if (!::FlushFileBuffers(as_handle(handle_))) return std::unexpected(last_error_text());
  return {};
}

std::expected<void, std::string> WritableFile::close() {
  HANDLE h = as_handle(handle_);
  handle_ = -1;
  if (!::CloseHandle(h)) return std::unexpected(last_error_text());
  return {};
}

std::expected<WritableFile, std::string> open_for_write(const std::filesystem::path& path, bool) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return WritableFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<WritableFile, std::string> open_for_append(const std::filesystem::path& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system places every write at the current end of file.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return WritableFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<WritableFile, std::string> create_new_for_write(const std::filesystem::path& path, bool) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return WritableFile(reinterpret_cast<std::intptr_t>(h));
}

void sync_folder(const std::filesystem::path&) {
  // NTFS journals renames; there is no folder handle to flush.
}

}  // namespace talven::platform
