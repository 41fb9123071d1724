#pragma once
#include <expected>
#include <optional>
#include <string>

#include "types/json.hpp"

namespace talven {

// The signed-in user's profile as the service reports it.
struct AuthUser {
  std::string id;
  std::string name;
  std::string email;
  std::optional<std::string> image;  // absent on input means null; always written (null when absent)

  bool operator==(const AuthUser&) const = default;
};

// Authentication state persisted to auth.json. `token` is a credential: never log it.
struct AuthState {
  std::string token;
  std::string expiresAt;
  AuthUser user;

  bool operator==(const AuthState&) const = default;
};

[[nodiscard]] Json to_json(const AuthUser& u);
[[nodiscard]] Json to_json(const AuthState& s);
[[nodiscard]] std::expected<AuthUser, std::string> auth_user_from_json(const Json& value);
[[nodiscard]] std::expected<AuthState, std::string> auth_state_from_json(const Json& value);

}  // namespace talven
