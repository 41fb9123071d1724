// auth.json as found on disk: the session reader and the token reader either read it or give an error,
// and neither error repeats the file's text (it holds the session token).
#include <cstdint>
#include <string_view>

#include "commands/auth/auth_file.hpp"
#include "commands/auth/commands.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

namespace {
// A secret planted in every input, so an error that quotes the file shows it.
constexpr std::string_view kSecret = "s3cr3t-t0k3n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& ctx = fuzz::app_context();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto at = text.find('$'); at != std::string::npos) text.replace(at, 1, kSecret);
  const auto file = fuzz::app_data_dir() / "auth.json";
  fuzz::write_bytes(file, text);
  if (auto token = auth::read_session_token(ctx); !token && token.error().find(kSecret) != std::string::npos) {
    fuzz::fail("the token reader's error quotes the file: " + token.error());
  }
  if (auto session = auth::auth_get_session(ctx); !session && session.error().message.find(kSecret) != std::string::npos) {
    fuzz::fail("the session reader's error quotes the file: " + session.error().message);
  }
  return 0;
}
