#include "utils/files/write.hpp"

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <iterator>
#include <system_error>

#include "utils/files/io_error.hpp"
#include "utils/platform/file_sync.hpp"
#include "utils/platform/random.hpp"

namespace talven::files {

namespace fs = std::filesystem;

std::expected<void, std::string> write_in_place(const fs::path& path, std::string_view bytes, WriteOptions options) {
  auto file = platform::open_for_write(path, options.owner_only);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write_all(bytes); !w) return std::unexpected(w.error());
  return file->close();
}

namespace {

constexpr std::size_t kRandomHexDigits = 16;
constexpr std::string_view kTempSuffix = ".tmp";
// Most file systems allow 255 bytes per name; the target's name is shortened in the temporary name when
// the random part would not fit otherwise.
constexpr std::size_t kMaxNameBytes = 255;

std::string random_hex() {
  std::array<std::byte, kRandomHexDigits / 2> bytes{};
  platform::secure_random_bytes(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::byte b : bytes) {
    out += kDigits[std::to_integer<unsigned>(b) >> 4];
    out += kDigits[std::to_integer<unsigned>(b) & 0xF];
  }
  return out;
}

fs::path temp_path_for(const fs::path& path) {
  std::string name = path.filename().string();
  const std::size_t extra = 1 + kRandomHexDigits + kTempSuffix.size();
  if (name.size() + extra > kMaxNameBytes) name.resize(kMaxNameBytes - extra);
  return path.parent_path() / (name + "." + random_hex() + std::string(kTempSuffix));
}

// Whether a file name is one temp_path_for makes.
bool is_temporary_name(std::string_view name) {
  if (!name.ends_with(kTempSuffix)) return false;
  name.remove_suffix(kTempSuffix.size());
  if (name.size() < kRandomHexDigits + 2 || name[name.size() - kRandomHexDigits - 1] != '.') return false;
  for (char c : name.substr(name.size() - kRandomHexDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& folder, fs::file_time_type older_than) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!is_temporary_name(it->path().filename().string()) || !it->is_regular_file(entry_ec) ||
        it->is_symlink(entry_ec)) {
      continue;
    }
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec || written >= older_than) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

std::expected<void, ReplaceError> write_replacing(const fs::path& path, std::string_view bytes, WriteOptions options) {
  // A clash with an existing name (a leftover of an interrupted write that drew the same digits, however
  // unlikely) draws again; the existing file is never opened.
  constexpr int kAttempts = 4;
  fs::path temp;
  std::optional<platform::WritableFile> file;
  std::string open_error;
  for (int attempt = 0; attempt < kAttempts && !file; ++attempt) {
    temp = temp_path_for(path);
    auto opened = platform::create_new_for_write(temp, options.owner_only);
    if (opened) {
      file.emplace(std::move(*opened));
    } else {
      open_error = opened.error();
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(temp, ec))) break;  // not a clash: a real failure
    }
  }
  if (!file) return std::unexpected(ReplaceError{ReplaceError::Step::WriteTemporary, open_error});
  auto fail_temporary = [&](std::string reason) {
    file.reset();
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(ReplaceError{ReplaceError::Step::WriteTemporary, std::move(reason)});
  };
  if (auto w = file->write_all(bytes); !w) return fail_temporary(w.error());
  if (auto s = file->sync(); !s) return fail_temporary(s.error());
  if (auto c = file->close(); !c) return fail_temporary(c.error());
  file.reset();
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(ReplaceError{ReplaceError::Step::Rename, io_reason(ec)});
  }
  platform::sync_folder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
  return {};
}

std::expected<void, std::string> append(const fs::path& path, std::string_view bytes) {
  auto file = platform::open_for_append(path);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write_all(bytes); !w) return std::unexpected(w.error());
  return file->close();
}

std::expected<std::string, std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::unexpected(io_reason(std::make_error_code(std::errc::no_such_file_or_directory)));
    return std::unexpected(last_os_error());
  }
  std::string data;
  try {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // libstdc++ reports a failed read (a folder opened as a file: EISDIR) by throwing from the buffer.
    return std::unexpected(last_os_error());
  }
  if (in.bad()) return std::unexpected(last_os_error());
  return data;
}

}  // namespace talven::files
