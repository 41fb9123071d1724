#include "utils/http/url.hpp"

#include <algorithm>

#include <boost/url/pct_string_view.hpp>

namespace talven::http {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
  const bool only_dots = !segment.empty() && std::ranges::all_of(segment, [](char c) { return c == '.'; });
  std::string out;
  out.reserve(segment.size() * 3);
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) && !only_dots) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  auto pct = boost::urls::make_pct_string_view(text);
  if (!pct) return std::string(text);
  return pct->decode();
}

}  // namespace talven::http
