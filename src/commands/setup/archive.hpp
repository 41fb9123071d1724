#pragma once
// Unpacking the toolchain archives (the Go, Node.js and ko distributions) into ToolsDir.
//
// The archives come from the network, so extraction treats them as hostile: an entry may not climb out
// of the destination ("..", absolute paths, drive letters), may not be written through a symbolic link,
// and a link may not point outside the destination. Entry count and written bytes are capped so a
// crafted archive cannot fill the disk.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "types/errors.hpp"

namespace talven::setup {

enum class ArchiveFormat { Zip, TarGz };

struct ExtractLimits {
  // The Go distribution has about 15 000 entries and 250 MB; Node.js fewer. Generous, yet bounded.
  std::uint64_t max_entries = 200'000;
  std::uint64_t max_bytes = std::uint64_t{2} << 30;  // 2 GiB written in total
};

// Unpacks every entry of the archive below `destination` (created when missing), creating folders as
// needed and overwriting existing files. Entry paths are used as stored, top-level folder included.
// Errors (all IoError):
//   "Failed to open archive: {}"           the file cannot be opened
//   zip:     "Failed to read zip archive: {}"     the central directory cannot be read
//            "Failed to extract zip archive: {}"  any later failure, an unsafe entry included
//   tar.gz:  "Failed to extract archive: {}"      any failure after opening
[[nodiscard]] std::expected<void, ProjectError> extract_archive(const std::filesystem::path& archive,
                                                                const std::filesystem::path& destination,
                                                                ArchiveFormat format,
                                                                const ExtractLimits& limits = {});

// Whether an entry path stays below the destination when joined to it: relative, no ".." component,
// no drive letter or root (either slash counts as a separator, as Windows would read it). Empty
// components and "." are harmless.
[[nodiscard]] bool is_contained_entry_path(std::string_view path);

// Whether a symbolic link stored at `entry_path` with the given target resolves inside the
// destination: the target is relative, its ".." components come only first, and there are no more of
// them than the link's folder is deep. (Later ".." could climb back out through another link.)
[[nodiscard]] bool is_contained_link_target(std::string_view entry_path, std::string_view target);

}  // namespace talven::setup
