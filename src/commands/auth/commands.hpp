#pragma once
// The four sign-in commands. Sign-in opens the service's desktop sign-in page in the browser; the service
// hands a one-time code back through a talven:// deep link, and the UI trades it with
// auth_exchange_code for a session that is kept in auth.json.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/context.hpp"
#include "types/auth.hpp"
#include "types/errors.hpp"
#include "types/time.hpp"

namespace talven::auth {

// ServiceApiBase + "/auth/desktop-login", no query string.
[[nodiscard]] std::string sign_in_url(const Settings& settings);

// Opens the sign-in page and returns at once; it waits neither for the browser nor for the deep link.
[[nodiscard]] std::expected<void, AuthError> auth_sign_in(const AppContext& ctx);

// Trades a one-time code for a session and stores it in auth.json (owner-only), replacing any earlier
// session. A failure leaves an existing auth.json untouched.
[[nodiscard]] std::expected<AuthState, AuthError> auth_exchange_code(const AppContext& ctx, std::string_view code);

// The stored session, or none when signed out. An expired session is removed and reported as none.
[[nodiscard]] std::expected<std::optional<AuthState>, AuthError> auth_get_session(const AppContext& ctx);

// Removes auth.json; succeeds also when there was none.
[[nodiscard]] std::expected<void, AuthError> auth_sign_out(const AppContext& ctx);

// The expiry rule: true when `expires_at` parses as an RFC 3339 date-time lying strictly before `now`.
// Text that does not parse never expires a session.
[[nodiscard]] bool session_has_expired(std::string_view expires_at, SysNanos now);

}  // namespace talven::auth
