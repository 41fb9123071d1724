#include "commands/setup/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBlockSize = 256 * 1024;

// libarchive's own checks on top of ours: refuse ".." and any path that crosses a symbolic link already
// on disk (links the archive itself created earlier included). Absolute paths are refused by our own
// check before the destination is prefixed, so that flag cannot be used here.
constexpr int kDiskFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

struct ReadHandle {
  archive* a = archive_read_new();
  ReadHandle() = default;
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;
  ~ReadHandle() { archive_read_free(a); }
};

struct DiskHandle {
  archive* a = archive_write_disk_new();
  DiskHandle() = default;
  DiskHandle(const DiskHandle&) = delete;
  DiskHandle& operator=(const DiskHandle&) = delete;
  ~DiskHandle() { archive_write_free(a); }
};

std::string reason_of(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_rooted(std::string_view path) {
  if (path.empty()) return false;
  if (is_separator(path.front())) return true;
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':';
}

// The meaningful components of a path: empty ones and "." dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      auto part = path.substr(start, i - start);
      if (!part.empty() && part != ".") out.push_back(part);
      start = i + 1;
    }
  }
  return out;
}

// Entry names in UTF-8 where the archive says what they are, else the stored bytes.
std::string entry_text(const char* utf8, const char* raw) {
  if (utf8 != nullptr) return utf8;
  if (raw != nullptr) return raw;
  return {};
}

fs::path path_from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// libarchive takes wide paths on Windows and bytes elsewhere. Templates, so that only the branch of the
// platform's own path type is compiled.
template <class Char>
void set_entry_pathname(archive_entry* entry, const std::basic_string<Char>& native) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    archive_entry_copy_pathname_w(entry, native.c_str());
  } else {
    archive_entry_copy_pathname(entry, native.c_str());
  }
}

template <class Char>
void set_entry_hardlink(archive_entry* entry, const std::basic_string<Char>& native) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    archive_entry_copy_hardlink_w(entry, native.c_str());
  } else {
    archive_entry_copy_hardlink(entry, native.c_str());
  }
}

template <class Char>
int open_file(archive* a, const std::basic_string<Char>& native) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    return archive_read_open_filename_w(a, native.c_str(), kReadBlockSize);
  } else {
    return archive_read_open_filename(a, native.c_str(), kReadBlockSize);
  }
}

// A hard link's target must be a real object inside the destination: no component of it may be a
// symbolic link, or the new name would share an inode outside.
bool crosses_symlink(const fs::path& root, std::string_view relative) {
  fs::path current = root;
  for (auto part : components(relative)) {
    current /= path_from_utf8(std::string(part));
    std::error_code ec;
    auto status = fs::symlink_status(current, ec);
    if (ec) return false;  // missing: libarchive reports it
    if (fs::is_symlink(status)) return true;
  }
  return false;
}

// Every name the archive has used so far (folders implied by deeper entries included), keyed by its
// case-folded form. Two entries for one path make the result depend on the reader's order, and names
// that differ only in case land on one file on Windows and macOS, where a link could then stand in for
// a folder; both are refused.
class NameRegistry {
 public:
  // An error text when this entry collides with an earlier one.
  std::optional<std::string> add(std::string_view name, bool is_dir) {
    auto parts = components(name);
    std::string exact;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) exact += '/';
      exact += parts[i];
      const bool last = i + 1 == parts.size();
      const bool dir = !last || is_dir;
      auto [it, inserted] = seen_.try_emplace(fold(exact), Seen{exact, dir});
      if (inserted) continue;
      if (it->second.exact != exact) {
        return fmt::format("entry '{}' has the same name as '{}' apart from case", name, it->second.exact);
      }
      if (!(dir && it->second.dir)) return fmt::format("entry '{}' appears more than once", name);
    }
    return std::nullopt;
  }

 private:
  struct Seen {
    std::string exact;
    bool dir;
  };
  static std::string fold(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  std::map<std::string, Seen, std::less<>> seen_;
};

}  // namespace

bool is_contained_entry_path(std::string_view path) {
  if (path.empty() || is_rooted(path)) return false;
  for (auto part : components(path)) {
    if (part == "..") return false;
  }
  return true;
}

bool is_contained_link_target(std::string_view entry_path, std::string_view target) {
  if (target.empty() || is_rooted(target)) return false;
  auto entry_parts = components(entry_path);
  std::size_t depth = entry_parts.empty() ? 0 : entry_parts.size() - 1;
  std::size_t ups = 0;
  bool descended = false;
  for (auto part : components(target)) {
    if (part == "..") {
      if (descended) return false;
      ++ups;
    } else {
      descended = true;
    }
  }
  return ups <= depth;
}

std::expected<void, ProjectError> extract_archive(const fs::path& archive_path, const fs::path& destination,
                                                  ArchiveFormat format, const ExtractLimits& limits) {
  auto& log = logging::get(log_target::kSetup);
  const bool zip = format == ArchiveFormat::Zip;
  if (zip) {
    log.info("Extracting zip {} to {}", text::path_to_utf8_lossy(archive_path), text::path_to_utf8_lossy(destination));
  } else {
    log.info("Extracting {} to {}", text::path_to_utf8_lossy(archive_path), text::path_to_utf8_lossy(destination));
  }
  const std::string_view read_failure = zip ? "Failed to read zip archive: " : "Failed to extract archive: ";
  const std::string_view extract_failure = zip ? "Failed to extract zip archive: " : "Failed to extract archive: ";
  auto fail = [](std::string_view prefix, const std::string& reason) -> std::expected<void, ProjectError> {
    return std::unexpected(ProjectError::IoError(std::string(prefix) + reason));
  };

  {
    std::ifstream probe(archive_path, std::ios::binary);
    if (!probe) return fail("Failed to open archive: ", files::last_os_error());
  }

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(extract_failure, files::io_reason(ec));
  // libarchive refuses paths that cross a symbolic link, the destination's own ancestors included; the
  // canonical form has none.
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return fail(extract_failure, files::io_reason(ec));

  ReadHandle in;
  if (zip) {
    // The seekable reader starts from the central directory, as the zip format intends.
    archive_read_support_format_zip_seekable(in.a);
  } else {
    archive_read_support_filter_gzip(in.a);
    archive_read_support_format_tar(in.a);
  }
  if (open_file(in.a, archive_path.native()) != ARCHIVE_OK) return fail(read_failure, reason_of(in.a));

  DiskHandle out;
  archive_write_disk_set_options(out.a, kDiskFlags);

  std::uint64_t entries = 0;
  std::uint64_t written = 0;
  NameRegistry names;
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(first ? read_failure : extract_failure, reason_of(in.a));

    if (++entries > limits.max_entries) {
      return fail(extract_failure, fmt::format("the archive has more than {} entries", limits.max_entries));
    }
    const char* name_utf8 = archive_entry_pathname_utf8(entry);
    const char* name_raw = archive_entry_pathname(entry);
    const std::string name = entry_text(name_utf8, name_raw);
    // Names become paths in the platform's own encoding; bytes that are not UTF-8 have no faithful form
    // on Windows, and a name that reads differently per platform cannot be checked once for all. (A
    // name libarchive could not convert at all comes back in neither form.)
    if ((name_utf8 == nullptr && name_raw == nullptr) || !text::is_valid_utf8(name)) {
      return fail(extract_failure, "an entry name is not valid UTF-8");
    }
    if (!is_contained_entry_path(name)) {
      return fail(extract_failure, fmt::format("entry '{}' would be written outside the destination", name));
    }

    const char* hardlink_raw = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (hardlink_raw != nullptr) {
      const std::string target = entry_text(archive_entry_hardlink_utf8(entry), hardlink_raw);
      if (!text::is_valid_utf8(target)) {
        return fail(extract_failure, fmt::format("hard link '{}' has a target that is not valid UTF-8", name));
      }
      if (!is_contained_entry_path(target) || crosses_symlink(root, target)) {
        return fail(extract_failure, fmt::format("hard link '{}' points outside the destination", name));
      }
      set_entry_hardlink(entry, (root / path_from_utf8(target)).native());
    } else if (type == AE_IFLNK) {
      const std::string target = entry_text(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
      if (!text::is_valid_utf8(target)) {
        return fail(extract_failure, fmt::format("link '{}' has a target that is not valid UTF-8", name));
      }
      if (!is_contained_link_target(name, target)) {
        return fail(extract_failure, fmt::format("link '{}' points outside the destination", name));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      // Device nodes, pipes and sockets have no place in a tool distribution.
      return fail(extract_failure, fmt::format("entry '{}' has an unsupported type", name));
    }

    if (auto collision = names.add(name, type == AE_IFDIR && hardlink_raw == nullptr)) {
      return fail(extract_failure, *collision);
    }

    if (archive_entry_size_is_set(entry) != 0) {
      auto size = archive_entry_size(entry);
      if (size > 0 && static_cast<std::uint64_t>(size) > limits.max_bytes - written) {
        return fail(extract_failure, fmt::format("the archive expands to more than {} bytes", limits.max_bytes));
      }
    }

    set_entry_pathname(entry, (root / path_from_utf8(name)).native());
    if (archive_write_header(out.a, entry) < ARCHIVE_WARN) return fail(extract_failure, reason_of(out.a));

    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      r = archive_read_data_block(in.a, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return fail(extract_failure, reason_of(in.a));
      // Counted before writing, so the cap holds even when an entry lies about its size.
      if (size > limits.max_bytes - written) {
        return fail(extract_failure, fmt::format("the archive expands to more than {} bytes", limits.max_bytes));
      }
      written += size;
      if (archive_write_data_block(out.a, block, size, offset) < ARCHIVE_WARN) {
        return fail(extract_failure, reason_of(out.a));
      }
    }
    if (archive_write_finish_entry(out.a) < ARCHIVE_WARN) return fail(extract_failure, reason_of(out.a));
  }
  // Applies what libarchive defers to the end: folder permissions and times.
  if (archive_write_close(out.a) < ARCHIVE_WARN) return fail(extract_failure, reason_of(out.a));
  return {};
}

}  // namespace talven::setup
