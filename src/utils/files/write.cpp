#include "utils/files/write.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "utils/files/io_error.hpp"
#include "utils/platform/file_sync.hpp"

namespace talven::files {

namespace fs = std::filesystem;

std::expected<void, std::string> write_in_place(const fs::path& path, std::string_view bytes, WriteOptions options) {
  auto file = platform::open_for_write(path, options.owner_only);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write_all(bytes); !w) return std::unexpected(w.error());
  return file->close();
}

std::expected<void, ReplaceError> write_replacing(const fs::path& path, std::string_view bytes,
                                                  std::optional<fs::path> temp_path, WriteOptions options) {
  fs::path temp = temp_path ? *temp_path : fs::path(path.string() + ".tmp");
  {
    auto file = platform::open_for_write(temp, options.owner_only);
    if (!file) return std::unexpected(ReplaceError{ReplaceError::Step::WriteTemporary, file.error()});
    if (auto w = file->write_all(bytes); !w) {
      return std::unexpected(ReplaceError{ReplaceError::Step::WriteTemporary, w.error()});
    }
    if (auto s = file->sync(); !s) return std::unexpected(ReplaceError{ReplaceError::Step::WriteTemporary, s.error()});
    if (auto c = file->close(); !c) return std::unexpected(ReplaceError{ReplaceError::Step::WriteTemporary, c.error()});
  }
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
