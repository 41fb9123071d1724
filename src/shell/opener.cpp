#include "shell/opener.hpp"

#include <algorithm>
#include <chrono>

#include <boost/url/parse.hpp>

#include "utils/platform/launch.hpp"

namespace talven::shell {

namespace {
// Long enough to hear from an opener that fails at once (no handler, bad URL), short enough not to keep
// the caller waiting on one that stays in the foreground with a freshly started browser.
constexpr auto kOpenerSettle = std::chrono::milliseconds(1500);
}  // namespace

bool is_openable_url(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  std::string scheme(parsed->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (scheme == "mailto") return true;
  // A web address needs somewhere to go.
  return (scheme == "http" || scheme == "https") && parsed->has_authority() && !parsed->host().empty();
}

std::expected<void, std::string> open_url(const Settings& settings, const std::string& url) {
  if (!is_openable_url(url)) {
    return std::unexpected("refusing to open `" + url + "`: only http, https and mailto links are opened");
  }
  if (settings.opener.empty()) return platform::open_with_system_handler(url);
  return platform::launch_detached({settings.opener, url}, kOpenerSettle);
}

}  // namespace talven::shell
