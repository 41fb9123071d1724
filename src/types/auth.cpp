#include "types/auth.hpp"

#include "types/json_read.hpp"

namespace talven {

Json to_json(const AuthUser& u) {
  Json j = Json::object();
  j["id"] = u.id;
  j["name"] = u.name;
  j["email"] = u.email;
  j["image"] = u.image ? Json(*u.image) : Json(nullptr);
  return j;
}

Json to_json(const AuthState& s) {
  Json j = Json::object();
  j["token"] = s.token;
  j["expiresAt"] = s.expiresAt;
  j["user"] = to_json(s.user);
  return j;
}

std::expected<AuthUser, std::string> auth_user_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct AuthUser"); !ok) return std::unexpected(ok.error());
  auto id = required_string(v, "id");
  if (!id) return std::unexpected(id.error());
  auto name = required_string(v, "name");
  if (!name) return std::unexpected(name.error());
  auto email = required_string(v, "email");
  if (!email) return std::unexpected(email.error());
  auto image = optional_string(v, "image");
  if (!image) return std::unexpected(image.error());
  return AuthUser{std::move(*id), std::move(*name), std::move(*email), std::move(*image)};
}

std::expected<AuthState, std::string> auth_state_from_json(const Json& v) {
  using namespace json_read;
  if (auto ok = expect_object(v, "struct AuthState"); !ok) return std::unexpected(ok.error());
  auto token = required_string(v, "token");
  if (!token) return std::unexpected(token.error());
  auto expires = required_string(v, "expiresAt");
  if (!expires) return std::unexpected(expires.error());
  auto user_it = v.find("user");
  if (user_it == v.end()) return std::unexpected(std::string("missing field `user`"));
  auto user = auth_user_from_json(*user_it);
  if (!user) return std::unexpected(user.error());
  return AuthState{std::move(*token), std::move(*expires), std::move(*user)};
}

}  // namespace talven
