#include <gtest/gtest.h>

#include "types/errors.hpp"

namespace talven {
namespace {

// The wire form of every kind of every error enumeration: `type`, plus `message` only for kinds with
// text, and `max_bytes` only for DataTooLarge.
TEST(ErrorEnvelope, EveryKindOfEveryEnumeration) {
  struct Case {
    Json actual;
    const char* expected;
  };
  const Case cases[] = {
      {to_json(ProjectError::IoError("a")), R"({"type":"IoError","message":"a"})"},
      {to_json(ProjectError::NotFound("b")), R"({"type":"NotFound","message":"b"})"},
      {to_json(ProjectError::AlreadyExists("c")), R"({"type":"AlreadyExists","message":"c"})"},
      {to_json(ProjectError::ProcessError("d")), R"({"type":"ProcessError","message":"d"})"},
      {to_json(ProjectError::ValidationError("e")), R"({"type":"ValidationError","message":"e"})"},
      {to_json(ProjectError::SetupError("f")), R"({"type":"SetupError","message":"f"})"},
      {to_json(ProjectError::NetworkError("g")), R"({"type":"NetworkError","message":"g"})"},
      {to_json(RecoveryError::FileNotFound()), R"({"type":"FileNotFound"})"},
      {to_json(RecoveryError::ValidationError("v")), R"({"type":"ValidationError","message":"v"})"},
      {to_json(RecoveryError::DataTooLarge(10485760)), R"({"type":"DataTooLarge","max_bytes":10485760})"},
      {to_json(RecoveryError::IoError("i")), R"({"type":"IoError","message":"i"})"},
      {to_json(RecoveryError::ParseError("p")), R"({"type":"ParseError","message":"p"})"},
      {to_json(DeployError::NotAuthenticated()), R"({"type":"NotAuthenticated"})"},
      {to_json(DeployError::NetworkError("n")), R"({"type":"NetworkError","message":"n"})"},
      {to_json(DeployError::SlugTaken("s")), R"({"type":"SlugTaken","message":"s"})"},
      {to_json(DeployError::AppNotFound("a")), R"({"type":"AppNotFound","message":"a"})"},
      {to_json(DeployError::ServerError("x")), R"({"type":"ServerError","message":"x"})"},
      {to_json(AuthError::NotAuthenticated()), R"({"type":"NotAuthenticated"})"},
      {to_json(AuthError::TokenExpired()), R"({"type":"TokenExpired"})"},
      {to_json(AuthError::NetworkError("n")), R"({"type":"NetworkError","message":"n"})"},
      {to_json(AuthError::IoError("i")), R"({"type":"IoError","message":"i"})"},
      {to_json(AuthError::ExchangeFailed("e")), R"({"type":"ExchangeFailed","message":"e"})"},
      {to_json(WorkspaceError::NotAuthenticated()), R"({"type":"NotAuthenticated"})"},
      {to_json(WorkspaceError::NetworkError("n")), R"({"type":"NetworkError","message":"n"})"},
      {to_json(WorkspaceError::NotFound()), R"({"type":"NotFound"})"},
      {to_json(WorkspaceError::ServerError("s")), R"({"type":"ServerError","message":"s"})"},
      {to_json(ChatError::NotInstalled("n")), R"({"type":"NotInstalled","message":"n"})"},
      {to_json(ChatError::ProcessError("p")), R"({"type":"ProcessError","message":"p"})"},
      {to_json(ChatError::NotFound("f")), R"({"type":"NotFound","message":"f"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump_compact(c.actual), c.expected);
}

TEST(ErrorEnvelope, EmptyMessageIsStillWrittenForKindsWithText) {
  EXPECT_EQ(dump_compact(to_json(ProjectError::IoError(""))), R"({"type":"IoError","message":""})");
}

}  // namespace
}  // namespace talven
