#include "commands/recovery/store.hpp"

#include <chrono>
#include <system_error>

#include "commands/recovery/file_name.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"

namespace talven::recovery {

namespace fs = std::filesystem;

namespace {

spdlog::logger& log() { return logging::get(log_target::kRecovery); }

std::expected<void, RecoveryError> check_name(const std::string& filename) {
  if (auto ok = validate_file_name(filename); !ok) return std::unexpected(RecoveryError::ValidationError(ok.error()));
  return {};
}

std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::expected<fs::path, RecoveryError> recovery_dir(const AppContext& ctx) {
  auto data = ctx.app_data_dir();
  if (!data) return std::unexpected(RecoveryError::IoError("Failed to get app data directory: " + data.error()));
  fs::path dir = *data / "recovery";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(RecoveryError::IoError("Failed to create recovery directory: " + files::io_reason(ec)));
  return dir;
}

std::expected<void, RecoveryError> save_emergency_data(const AppContext& ctx, const std::string& filename,
                                                       const Json& data) {
  // Checked before it is logged: the name comes from the page.
  if (auto ok = check_name(filename); !ok) return ok;
  log().info("Saving emergency data to file: {}", filename);

  // dump_pretty replaces invalid UTF-8 instead of throwing, so serialisation itself cannot fail here.
  std::string text = dump_pretty(data);
  if (text.size() > kMaxDataBytes) return std::unexpected(RecoveryError::DataTooLarge(kMaxDataBytes));

  auto dir = recovery_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  fs::path target = *dir / (filename + ".json");
  // Each save writes a temporary file of its own, so saves of one name running at once need no lock:
  // the last one to finish wins, whole.
  auto written = files::write_replacing(target, text);
  if (!written) {
    const auto& failure = written.error();
    if (failure.step == files::ReplaceError::Step::WriteTemporary) {
      log().error("Failed to write emergency data file: {}", failure.reason);
      return std::unexpected(RecoveryError::IoError(failure.reason));
    }
    log().error("Failed to finalize emergency data file: {}", failure.reason);
    return std::unexpected(RecoveryError::IoError(failure.reason));
  }

  log().info("Successfully saved emergency data to {}", target.string());
  return {};
}

std::expected<Json, RecoveryError> load_emergency_data(const AppContext& ctx, const std::string& filename) {
  if (auto ok = check_name(filename); !ok) return std::unexpected(ok.error());
  log().info("Loading emergency data from file: {}", filename);

  auto dir = recovery_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  fs::path target = *dir / (filename + ".json");

  std::error_code ec;
  auto status = fs::status(target, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    log().info("Recovery file not found: {}", target.string());
    return std::unexpected(RecoveryError::FileNotFound());
  }

  auto text = files::read_all(target);
  if (!text) {
    log().error("Failed to read recovery file: {}", text.error());
    return std::unexpected(RecoveryError::IoError(text.error()));
  }
  auto value = parse_json(*text);
  if (!value) {
    log().error("Failed to parse recovery JSON: {}", value.error());
    return std::unexpected(RecoveryError::ParseError(value.error()));
  }

  log().info("Successfully loaded emergency data");
  return std::move(*value);
}

std::expected<std::uint32_t, RecoveryError> cleanup_old_recovery_files(const AppContext& ctx) {
  return cleanup_old_recovery_files(ctx, seconds_since_epoch(std::chrono::system_clock::now()));
}

std::expected<std::uint32_t, RecoveryError> cleanup_old_recovery_files(const AppContext& ctx, std::int64_t now_seconds) {
  log().info("Cleaning up old recovery files");
  auto dir = recovery_dir(ctx);
  if (!dir) return std::unexpected(dir.error());

  const std::int64_t cutoff = now_seconds - kMaxAgeSeconds;

  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) {
    log().error("Failed to read recovery directory: {}", files::io_reason(ec));
    return std::unexpected(RecoveryError::IoError(files::io_reason(ec)));
  }

  std::uint32_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      log().warn("Failed to read directory entry: {}", files::io_reason(ec));
      break;  // the iterator cannot go on after a failed step
    }
    const fs::path path = it->path();
    // Only what this store wrote: exactly ".json" (temporary files and other names stay).
    if (path.extension() != ".json") continue;

    std::error_code meta;
    auto status = fs::status(path, meta);  // follows links, as the age of the stored data is what counts
    if (meta) {
      log().warn("Failed to get file metadata: {}", files::io_reason(meta));
      continue;
    }
    auto modified = fs::last_write_time(path, meta);
    if (meta) {
      log().warn("Failed to get file metadata: {}", files::io_reason(meta));
      continue;
    }
    auto modified_sys = std::chrono::file_clock::to_sys(modified);
    if (modified_sys < std::chrono::system_clock::time_point{}) {
      log().warn("Failed to convert modification time: {}", "time is before the Unix epoch");
      continue;
    }
    if (seconds_since_epoch(modified_sys) >= cutoff) continue;  // exactly seven days old stays

    std::error_code rm;
    if (status.type() == fs::file_type::directory) {
      rm = std::make_error_code(std::errc::is_a_directory);
    } else {
      fs::remove(path, rm);
    }
    if (rm) {
      log().warn("Failed to remove old recovery file: {}", files::io_reason(rm));
      continue;
    }
    log().info("Removed old recovery file: {}", path.string());
    ++removed;
  }

  log().info("Cleanup complete. Removed {} old recovery files", removed);
  return removed;
}

}  // namespace talven::recovery
