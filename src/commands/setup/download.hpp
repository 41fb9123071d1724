#pragma once
// Downloading a tool archive into ToolsDir with progress, and checking it against the digest the vendor
// publishes before anything in it is unpacked.
#include <expected>
#include <filesystem>
#include <string_view>

#include "commands/setup/progress.hpp"
#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::setup {

// GETs the URL (redirects followed) and streams the body into `destination`, created or truncated once
// the answer arrives. Emits progress 0 first, then received/expected after every chunk when the size is
// announced, and 1.0 at the end. The HTTP status is not looked at: an error page is written like any
// body, and the digest check that follows rejects it. A partial file stays where it is.
// A transfer that stays below 1 KiB/s for the stall time (setting download_stall_timeout, also while
// waiting for the answer) is abandoned.
// Errors: NetworkError "Failed to download {url}: {}" / "Download stream error: {}" /
//         "Download of {url} stalled: less than 1 KiB/s for {n} s. Check the network connection and run
//         setup again.",
//         IoError "Failed to create file {path}: {}" / "Failed to write to file: {}".
[[nodiscard]] std::expected<void, ProjectError> download_file(const AppContext& ctx, std::string_view url,
                                                              const std::filesystem::path& destination,
                                                              const ProgressTarget& progress);

// Compares the file's SHA-256 digest with the expected one (hexadecimal, case ignored).
// Errors: SetupError "Checksum mismatch for {url}: expected {}, got {}", IoError "Failed to read {path}: {}".
// An empty expectation is logged as a warning and not checked.
[[nodiscard]] std::expected<void, ProjectError> verify_sha256(const std::filesystem::path& file,
                                                              std::string_view expected, std::string_view url);

}  // namespace talven::setup
