#include "commands/setup/download.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/hash/sha256.hpp"
#include "utils/http/client.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

// Content-Length as a number; none when absent or not a plain decimal number.
std::optional<std::uint64_t> content_length(const http::Response& head) {
  auto value = head.header("content-length");
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

constexpr std::uint32_t kStallBytesPerSecond = 1024;

std::string stall_message(std::string_view url, std::chrono::seconds window) {
  return "Download of " + std::string(url) + " stalled: less than 1 KiB/s for " + std::to_string(window.count()) +
         " s. Check the network connection and run setup again.";
}

}  // namespace

std::expected<void, ProjectError> download_file(const AppContext& ctx, std::string_view url,
                                                const fs::path& destination, const ProgressTarget& progress) {
  auto& log = logging::get(log_target::kSetup);
  log.info("Downloading {} to {}", url, text::path_to_utf8_lossy(destination));
  emit_progress(ctx, progress, 0.0);

  std::ofstream file;
  bool opened = false;
  std::optional<ProjectError> write_failure;
  std::optional<std::uint64_t> expected_size;
  std::uint64_t received = 0;

  // The file is created once the answer is there, so an unreachable server leaves any old file alone.
  auto open_file = [&]() -> bool {
    if (opened) return true;
    opened = true;
    file.open(destination, std::ios::binary | std::ios::trunc);
    if (!file) {
      write_failure = ProjectError::IoError("Failed to create file " + text::path_to_utf8_lossy(destination) + ": " +
                                            files::last_os_error());
      return false;
    }
    return true;
  };

  http::Request request;
  request.url = std::string(url);
  // No limit on the whole transfer (archives are large and links slow), but a host that never answers
  // should not hang setup.
  request.connect_timeout = std::chrono::seconds(30);
  // Nor should one that stops sending: a transfer that stays below 1 KiB/s for the stall time is given
  // up, so setup ends with an error the user can act on instead of "running" for good.
  request.low_speed_bytes_per_second = kStallBytesPerSecond;
  request.low_speed_time = ctx.settings().download_stall_timeout;
  // The size of the answer that carries the archive, not of a redirect on the way to it.
  request.on_final_headers = [&](const http::Response& head) {
    expected_size = content_length(head);
  };
  request.body_sink = [&](std::string_view chunk) {
    if (!open_file()) return false;
    file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!file) {
      write_failure = ProjectError::IoError("Failed to write to file: " + files::last_os_error());
      return false;
    }
    received += chunk.size();
    if (expected_size && *expected_size > 0) {
      emit_progress(ctx, progress,
                    std::min(1.0, static_cast<double>(received) / static_cast<double>(*expected_size)));
    }
    return true;
  };

  auto response = http::send(request);
  if (write_failure) return std::unexpected(*write_failure);
  const bool stalled = response ? response->body_stalled : response.error().kind == http::TransportError::Kind::Stalled;
  if (stalled) {
    std::string message = stall_message(url, ctx.settings().download_stall_timeout);
    log.error("{}", message);
    return std::unexpected(ProjectError::NetworkError(std::move(message)));
  }
  if (!response) {
    return std::unexpected(ProjectError::NetworkError("Failed to download " + std::string(url) + ": " +
                                                      response.error().message));
  }
  if (!open_file()) return std::unexpected(*write_failure);  // an empty body still makes the file
  if (response->body_error) {
    return std::unexpected(ProjectError::NetworkError("Download stream error: " + *response->body_error));
  }
  file.flush();
  if (!file) return std::unexpected(ProjectError::IoError("Failed to write to file: " + files::last_os_error()));
  file.close();
  if (!file) return std::unexpected(ProjectError::IoError("Failed to write to file: " + files::last_os_error()));

  emit_progress(ctx, progress, 1.0);
  log.info("Download complete: {}", text::path_to_utf8_lossy(destination));
  return {};
}

std::expected<void, ProjectError> verify_sha256(const fs::path& file, std::string_view expected,
                                                std::string_view url) {
  auto& log = logging::get(log_target::kSetup);
  if (expected.empty()) {
    log.warn("No SHA-256 digest configured for {}, not checking it", url);
    return {};
  }
  auto actual = hash::sha256_hex_file(file);
  if (!actual) return std::unexpected(ProjectError::IoError("Failed to read " + text::path_to_utf8_lossy(file) + ": " + actual.error()));
  if (!hash::same_digest(*actual, expected)) {
    log.error("Checksum mismatch for {}: expected {}, got {}", url, expected, *actual);
    return std::unexpected(ProjectError::SetupError("Checksum mismatch for " + std::string(url) + ": expected " +
                                                    std::string(expected) + ", got " + *actual));
  }
  log.info("Checksum verified for {}", text::path_to_utf8_lossy(file));
  return {};
}

}  // namespace talven::setup
