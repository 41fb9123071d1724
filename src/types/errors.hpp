#pragma once
// The six closed error enumerations of the command surface and their wire form: an object whose `type`
// is the kind's name, with `message` for kinds that carry text (and `max_bytes` for the one kind with
// structured data). Kinds without text serialise as `{"type": ...}` alone.
#include <cstdint>
#include <string>
#include <string_view>

#include "types/json.hpp"

namespace talven {

struct [[nodiscard]] ProjectError {
  enum class Kind : std::uint8_t { IoError, NotFound, AlreadyExists, ProcessError, ValidationError, SetupError, NetworkError };
  Kind kind;
  std::string message;

  static ProjectError IoError(std::string m) { return {Kind::IoError, std::move(m)}; }
  static ProjectError NotFound(std::string m) { return {Kind::NotFound, std::move(m)}; }
  static ProjectError AlreadyExists(std::string m) { return {Kind::AlreadyExists, std::move(m)}; }
  static ProjectError ProcessError(std::string m) { return {Kind::ProcessError, std::move(m)}; }
  static ProjectError ValidationError(std::string m) { return {Kind::ValidationError, std::move(m)}; }
  static ProjectError SetupError(std::string m) { return {Kind::SetupError, std::move(m)}; }
  static ProjectError NetworkError(std::string m) { return {Kind::NetworkError, std::move(m)}; }
  bool operator==(const ProjectError&) const = default;
};

struct [[nodiscard]] RecoveryError {
  enum class Kind : std::uint8_t { FileNotFound, ValidationError, DataTooLarge, IoError, ParseError };
  Kind kind;
  std::string message;          // ValidationError, IoError, ParseError
  std::uint32_t max_bytes = 0;  // DataTooLarge

  static RecoveryError FileNotFound() { return {Kind::FileNotFound, {}}; }
  static RecoveryError ValidationError(std::string m) { return {Kind::ValidationError, std::move(m)}; }
  static RecoveryError DataTooLarge(std::uint32_t max) { return {Kind::DataTooLarge, {}, max}; }
  static RecoveryError IoError(std::string m) { return {Kind::IoError, std::move(m)}; }
  static RecoveryError ParseError(std::string m) { return {Kind::ParseError, std::move(m)}; }
  bool operator==(const RecoveryError&) const = default;
};

struct [[nodiscard]] DeployError {
  enum class Kind : std::uint8_t { NotAuthenticated, NetworkError, SlugTaken, AppNotFound, ServerError };
  Kind kind;
  std::string message;

  static DeployError NotAuthenticated() { return {Kind::NotAuthenticated, {}}; }
  static DeployError NetworkError(std::string m) { return {Kind::NetworkError, std::move(m)}; }
  static DeployError SlugTaken(std::string m) { return {Kind::SlugTaken, std::move(m)}; }
  static DeployError AppNotFound(std::string m) { return {Kind::AppNotFound, std::move(m)}; }
  static DeployError ServerError(std::string m) { return {Kind::ServerError, std::move(m)}; }
  bool operator==(const DeployError&) const = default;
};

struct [[nodiscard]] AuthError {
  enum class Kind : std::uint8_t { NotAuthenticated, TokenExpired, NetworkError, IoError, ExchangeFailed };
  Kind kind;
  std::string message;

  static AuthError NotAuthenticated() { return {Kind::NotAuthenticated, {}}; }
  static AuthError TokenExpired() { return {Kind::TokenExpired, {}}; }
  static AuthError NetworkError(std::string m) { return {Kind::NetworkError, std::move(m)}; }
  static AuthError IoError(std::string m) { return {Kind::IoError, std::move(m)}; }
  static AuthError ExchangeFailed(std::string m) { return {Kind::ExchangeFailed, std::move(m)}; }
  bool operator==(const AuthError&) const = default;
};

struct [[nodiscard]] WorkspaceError {
  enum class Kind : std::uint8_t { NotAuthenticated, NetworkError, NotFound, ServerError };
  Kind kind;
  std::string message;

  static WorkspaceError NotAuthenticated() { return {Kind::NotAuthenticated, {}}; }
  static WorkspaceError NetworkError(std::string m) { return {Kind::NetworkError, std::move(m)}; }
  static WorkspaceError NotFound() { return {Kind::NotFound, {}}; }
  static WorkspaceError ServerError(std::string m) { return {Kind::ServerError, std::move(m)}; }
  bool operator==(const WorkspaceError&) const = default;
};

struct [[nodiscard]] ChatError {
  enum class Kind : std::uint8_t { NotInstalled, ProcessError, NotFound };
  Kind kind;
  std::string message;

  static ChatError NotInstalled(std::string m) { return {Kind::NotInstalled, std::move(m)}; }
  static ChatError ProcessError(std::string m) { return {Kind::ProcessError, std::move(m)}; }
  static ChatError NotFound(std::string m) { return {Kind::NotFound, std::move(m)}; }
  bool operator==(const ChatError&) const = default;
};

// Kind names as they travel in `type`.
[[nodiscard]] std::string_view kind_name(ProjectError::Kind kind);
[[nodiscard]] std::string_view kind_name(RecoveryError::Kind kind);
[[nodiscard]] std::string_view kind_name(DeployError::Kind kind);
[[nodiscard]] std::string_view kind_name(AuthError::Kind kind);
[[nodiscard]] std::string_view kind_name(WorkspaceError::Kind kind);
[[nodiscard]] std::string_view kind_name(ChatError::Kind kind);

// The envelope objects.
[[nodiscard]] Json to_json(const ProjectError& e);
[[nodiscard]] Json to_json(const RecoveryError& e);
[[nodiscard]] Json to_json(const DeployError& e);
[[nodiscard]] Json to_json(const AuthError& e);
[[nodiscard]] Json to_json(const WorkspaceError& e);
[[nodiscard]] Json to_json(const ChatError& e);

// Text for log lines and tests: "IoError: Failed to ...", or the kind name alone.
template <class E>
[[nodiscard]] std::string describe(const E& e) {
  std::string out(kind_name(e.kind));
  if (!e.message.empty()) out += ": " + e.message;
  return out;
}

}  // namespace talven
