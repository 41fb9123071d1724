#include "lib/deep_links.hpp"

#include <boost/url/parse.hpp>
// Boost.URL's compiled part, built into this one translation unit instead of linking libboost_url.
#include <boost/url/src.hpp>

namespace talven::deep_links {

namespace {

bool parses_as_url(std::string_view text) { return boost::urls::parse_uri(text).has_value(); }

}  // namespace

bool is_forwarded_argument(std::string_view argument) {
  return argument.size() > 8 && argument.starts_with(kPrefix);
}

std::vector<std::string> urls_in_arguments(std::span<const std::string> arguments) {
  std::vector<std::string> urls;
  for (const auto& a : arguments) {
    if (is_forwarded_argument(a) && parses_as_url(a)) urls.push_back(a);
  }
  return urls;
}

std::optional<std::vector<std::string>> parse_url_list(const Json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : payload) {
    if (!item.is_string()) return std::nullopt;
    const auto& text = item.get_ref<const std::string&>();
    if (!parses_as_url(text)) return std::nullopt;
    urls.push_back(text);
  }
  return urls;
}

std::string redact_for_log(std::string_view url) {
  constexpr std::string_view kHidden = "[redacted]";
  auto start = url.find_first_of("?#");
  if (start == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  auto hash = url.find('#', start);
  if (url[start] == '?') {
    std::string_view query = url.substr(start + 1, hash == std::string_view::npos ? std::string_view::npos : hash - start - 1);
    out += '?';
    bool first = true;
    while (true) {
      auto amp = query.find('&');
      std::string_view part = query.substr(0, amp);
      if (!first) out += '&';
      first = false;
      auto eq = part.find('=');
      if (eq != std::string_view::npos) {
        out += part.substr(0, eq);
        out += '=';
        out += kHidden;
      } else if (!part.empty()) {
        out += kHidden;  // a bare value may be the secret itself
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  if (hash != std::string_view::npos) {
    out += '#';
    out += kHidden;
  }
  return out;
}

std::string format_url_list(std::span<const std::string> urls) {
  Json list = Json::array();
  for (const auto& u : urls) list.push_back(redact_for_log(u));
  return dump_compact(list);
}

}  // namespace talven::deep_links
