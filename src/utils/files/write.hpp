#pragma once
// The ways the backend writes a file. Every write goes through one of these.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talven::files {

struct WriteOptions {
  // Created owner-only (0600) from its first byte: files holding credentials.
  bool owner_only = false;
};

// Creates or truncates the file and writes the bytes. Error: the OS reason text.
[[nodiscard]] std::expected<void, std::string> write_in_place(const std::filesystem::path& path,
                                                              std::string_view bytes, WriteOptions options = {});

struct ReplaceError {
  enum class Step { WriteTemporary, Rename } step;
  std::string reason;
};

// The replacing write: the bytes go to a new temporary file in the same folder, which is flushed to disk
// and renamed over the target; then the folder is flushed. A crash leaves the old or the new content,
// never a mix (and at worst a stray "<name>.<random>.tmp" beside it). Every write creates its own
// temporary file, exclusively and under a random name, so writers running at the same time (threads or
// processes) never write into one file together and need no lock for the file to stay whole: the last
// rename wins. On a failed rename the temporary file is removed.
[[nodiscard]] std::expected<void, ReplaceError> write_replacing(const std::filesystem::path& path,
                                                                std::string_view bytes, WriteOptions options = {});

// Removes what interrupted replacing writes left in `folder` (not below it): regular files named
// "<name>.<16 hex digits>.tmp" last written before `older_than`. A write in progress is never that old,
// and nothing else is named that way. Returns how many were removed.
[[nodiscard]] std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                                   std::filesystem::file_time_type older_than);

// The appending write: the bytes go to the end of the file (created when missing) in one write and the
// file is closed again, so a crash of the application loses at most the bytes of this call.
[[nodiscard]] std::expected<void, std::string> append(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file. Error: the OS reason text.
[[nodiscard]] std::expected<std::string, std::string> read_all(const std::filesystem::path& path);

}  // namespace talven::files
