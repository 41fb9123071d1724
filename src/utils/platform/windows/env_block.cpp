#include "utils/platform/windows/env_block.hpp"

#include "utils/platform/windows/win_base.hpp"

#include <userenv.h>

#include <algorithm>
#include <vector>

namespace talven::platform::win {

namespace {

struct Entry {
  std::wstring name;
  std::wstring value;
};

bool same_name(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Parses a double-NUL-terminated block. Entries such as "=C:=C:\\work" (per-drive folders) keep their
// leading '=' as part of the name.
std::vector<Entry> parse_block(const wchar_t* block) {
  std::vector<Entry> out;
  if (block == nullptr) return out;
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    std::wstring entry(p);
    auto eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    out.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
  }
  return out;
}

void set(std::vector<Entry>& entries, const std::wstring& name, const std::optional<std::wstring>& value) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return same_name(e.name, name); });
  if (!value) {
    if (it != entries.end()) entries.erase(it);
  } else if (it != entries.end()) {
    it->value = *value;
  } else {
    entries.push_back({name, *value});
  }
}

std::vector<Entry> application_environment() {
  wchar_t* block = ::GetEnvironmentStringsW();
  auto entries = parse_block(block);
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace

std::wstring environment_block(const EnvOverrides& overrides, bool refresh_from_registry) {
  auto entries = application_environment();
  if (refresh_from_registry) {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) {
      void* fresh = nullptr;
      if (::CreateEnvironmentBlock(&fresh, token, FALSE)) {
        for (auto& e : parse_block(static_cast<const wchar_t*>(fresh))) set(entries, e.name, e.value);
        ::DestroyEnvironmentBlock(fresh);
      }
      ::CloseHandle(token);
    }
  }
  std::erase_if(entries, [](const Entry& e) { return withheld_from_children(narrow(e.name)); });
  for (const auto& [name, value] : overrides) {
    set(entries, widen(name), value ? std::optional<std::wstring>(widen(*value)) : std::nullopt);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return ::CompareStringOrdinal(a.name.c_str(), static_cast<int>(a.name.size()), b.name.c_str(),
                                  static_cast<int>(b.name.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e.name;
    block += L'=';
    block += e.value;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

std::optional<std::wstring> child_path(const EnvOverrides& overrides) {
  for (const auto& [name, value] : overrides) {
    if (same_name(widen(name), L"PATH")) return value ? std::optional<std::wstring>(widen(*value)) : std::nullopt;
  }
  DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(L"PATH", value.data(), n);
  value.resize(n);
  return value;
}

}  // namespace talven::platform::win
