#include "types/errors.hpp"

#include <array>

namespace talven {

namespace {

template <std::size_t N, class Kind>
std::string_view name_of(const std::array<std::string_view, N>& names, Kind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < N ? names[i] : std::string_view("Unknown");
}

Json with_message(std::string_view type, const std::string& message) {
  Json j = Json::object();
  j["type"] = type;
  j["message"] = message;
  return j;
}

Json bare(std::string_view type) {
  Json j = Json::object();
  j["type"] = type;
  return j;
}

}  // namespace

std::string_view kind_name(ProjectError::Kind kind) {
  static constexpr std::array<std::string_view, 7> names = {
      "IoError", "NotFound", "AlreadyExists", "ProcessError", "ValidationError", "SetupError", "NetworkError"};
  return name_of(names, kind);
}

std::string_view kind_name(RecoveryError::Kind kind) {
  static constexpr std::array<std::string_view, 5> names = {"FileNotFound", "ValidationError", "DataTooLarge",
                                                            "IoError", "ParseError"};
  return name_of(names, kind);
}

std::string_view kind_name(DeployError::Kind kind) {
  static constexpr std::array<std::string_view, 5> names = {"NotAuthenticated", "NetworkError", "SlugTaken",
                                                            "AppNotFound", "ServerError"};
  return name_of(names, kind);
}

std::string_view kind_name(AuthError::Kind kind) {
  static constexpr std::array<std::string_view, 5> names = {"NotAuthenticated", "TokenExpired", "NetworkError",
                                                            "IoError", "ExchangeFailed"};
  return name_of(names, kind);
}

std::string_view kind_name(WorkspaceError::Kind kind) {
  static constexpr std::array<std::string_view, 4> names = {"NotAuthenticated", "NetworkError", "NotFound",
                                                            "ServerError"};
  return name_of(names, kind);
}

std::string_view kind_name(ChatError::Kind kind) {
  static constexpr std::array<std::string_view, 3> names = {"NotInstalled", "ProcessError", "NotFound"};
  return name_of(names, kind);
}

Json to_json(const ProjectError& e) { return with_message(kind_name(e.kind), e.message); }

Json to_json(const RecoveryError& e) {
  using K = RecoveryError::Kind;
  switch (e.kind) {
    case K::FileNotFound:
      return bare(kind_name(e.kind));
    case K::DataTooLarge: {
      Json j = bare(kind_name(e.kind));
      j["max_bytes"] = e.max_bytes;
      return j;
    }
    default:
      return with_message(kind_name(e.kind), e.message);
  }
}

Json to_json(const DeployError& e) {
  if (e.kind == DeployError::Kind::NotAuthenticated) return bare(kind_name(e.kind));
  return with_message(kind_name(e.kind), e.message);
}

Json to_json(const AuthError& e) {
  if (e.kind == AuthError::Kind::NotAuthenticated || e.kind == AuthError::Kind::TokenExpired) {
    return bare(kind_name(e.kind));
  }
  return with_message(kind_name(e.kind), e.message);
}

Json to_json(const WorkspaceError& e) {
  if (e.kind == WorkspaceError::Kind::NotAuthenticated || e.kind == WorkspaceError::Kind::NotFound) {
    return bare(kind_name(e.kind));
  }
  return with_message(kind_name(e.kind), e.message);
}

Json to_json(const ChatError& e) { return with_message(kind_name(e.kind), e.message); }

}  // namespace talven
