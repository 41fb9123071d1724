#pragma once
// Emergency recovery files: JSON state the UI parks under a short name (for example the state it held
// when a rendering crash happened) in AppDataDir/recovery, one pretty-printed file per name.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/json.hpp"

namespace talven::recovery {

// The largest serialised value that is stored (10 MiB).
inline constexpr std::uint32_t kMaxDataBytes = 10485760;
// Files whose modification time is older than this are swept.
inline constexpr std::int64_t kMaxAgeSeconds = 7 * 24 * 60 * 60;

// AppDataDir/recovery, created with its parents.
[[nodiscard]] std::expected<std::filesystem::path, RecoveryError> recovery_dir(const AppContext& ctx);

// Stores `data` as <name>.json, replacing an earlier file of that name atomically.
[[nodiscard]] std::expected<void, RecoveryError> save_emergency_data(const AppContext& ctx, const std::string& filename,
                                                                     const Json& data);

// The value stored under the name; FileNotFound when there is none. The file stays.
[[nodiscard]] std::expected<Json, RecoveryError> load_emergency_data(const AppContext& ctx, const std::string& filename);

// Removes every .json file in the recovery folder last modified more than seven days ago; the count.
[[nodiscard]] std::expected<std::uint32_t, RecoveryError> cleanup_old_recovery_files(const AppContext& ctx);
// The same against a given "now" (seconds since 1970, UTC).
[[nodiscard]] std::expected<std::uint32_t, RecoveryError> cleanup_old_recovery_files(const AppContext& ctx,
                                                                                   std::int64_t now_seconds);

}  // namespace talven::recovery
