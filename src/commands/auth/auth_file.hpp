#pragma once
// auth.json: the signed-in session, kept only in this owner-only file and read afresh by every caller.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::auth {

// AppDataDir joined with "auth.json". Error: IoError "Failed to get app data dir: {}".
[[nodiscard]] std::expected<std::filesystem::path, AuthError> auth_file_path(const AppContext& ctx);

// The bearer token for the service API: the string member `token` of auth.json, or none when there is
// no file or no such member. Neither the expiry nor the other members are checked. The error is a text
// for the caller's own error kind ("Failed to read auth file: {}", "Failed to parse auth file: {}",
// "Failed to get app data dir: {}").
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_session_token(const AppContext& ctx);

// A JSON parser's reason without the excerpt of the input it may quote ("...; last read: '<text>'"): the
// input here holds the session token, and a broken token string is exactly what the excerpt would show.
[[nodiscard]] std::string without_input_excerpt(std::string reason);
// A record reader's reason without the string values it describes ("invalid type: string \"...\"" becomes
// "invalid type: string"): a file that is only the token, or holds it in the wrong member, is quoted there.
[[nodiscard]] std::string without_quoted_values(std::string reason);

}  // namespace talven::auth
