#include "commands/auth/auth_file.hpp"

#include <system_error>

#include "types/json.hpp"
#include "utils/files/write.hpp"

namespace talven::auth {

namespace fs = std::filesystem;

std::expected<fs::path, AuthError> auth_file_path(const AppContext& ctx) {
  auto dir = ctx.app_data_dir();
  if (!dir) return std::unexpected(AuthError::IoError("Failed to get app data dir: " + dir.error()));
  return *dir / "auth.json";
}

std::expected<std::optional<std::string>, std::string> read_session_token(const AppContext& ctx) {
  auto dir = ctx.app_data_dir();
  if (!dir) return std::unexpected("Failed to get app data dir: " + dir.error());
  fs::path path = *dir / "auth.json";
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::optional<std::string>{};
  auto text = files::read_all(path);
  if (!text) return std::unexpected("Failed to read auth file: " + text.error());
  auto value = parse_json(*text);
  if (!value) return std::unexpected("Failed to parse auth file: " + without_input_excerpt(value.error()));
  if (value->is_object()) {
    if (auto it = value->find("token"); it != value->end() && it->is_string()) {
      return std::optional<std::string>{it->get<std::string>()};
    }
  }
  return std::optional<std::string>{};
}

std::string without_input_excerpt(std::string reason) {
  if (auto pos = reason.find("; last read: "); pos != std::string::npos) reason.erase(pos);
  return reason;
}

std::string without_quoted_values(std::string reason) {
  constexpr std::string_view kString = "string \"";
  for (auto pos = reason.find(kString); pos != std::string::npos; pos = reason.find(kString, pos)) {
    auto end = reason.rfind('"');
    if (end <= pos + kString.size() - 1) break;
    reason.erase(pos + kString.size() - 2, end - (pos + kString.size() - 2) + 1);
  }
  return reason;
}

}  // namespace talven::auth
