#include "shell/ipc/request_rules.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/url_view.hpp>
#include <openssl/crypto.h>

namespace talven::shell::ipc {

namespace {

namespace urls = boost::urls;

bool iequals(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool host_allowed(std::string_view host, std::uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  host = trim(host);
  if (!host.ends_with(suffix)) return false;
  std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || iequals(name, "localhost");
}

bool origin_allowed(std::optional<std::string_view> origin, std::uint16_t port, std::span<const std::string> extra) {
  if (!origin) return true;
  std::string_view o = trim(*origin);
  std::string p = std::to_string(port);
  if (o == "http://127.0.0.1:" + p || iequals(o, "http://localhost:" + p)) return true;
  for (const auto& e : extra) {
    if (!e.empty() && iequals(o, e)) return true;
  }
  return false;
}

bool token_equals(std::string_view presented, std::string_view expected) {
  // Length is not secret (always 64 hex digits); the content is compared without early exit.
  if (presented.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

bool bearer_matches(std::string_view authorization, std::string_view token) {
  authorization = trim(authorization);
  constexpr std::string_view kScheme = "bearer ";
  if (authorization.size() < kScheme.size() || !iequals(authorization.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  return token_equals(trim(authorization.substr(kScheme.size())), token);
}

std::string_view target_path(std::string_view target) {
  auto q = target.find('?');
  return q == std::string_view::npos ? target : target.substr(0, q);
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  auto url = urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  // Form decoding ("+" is a space), as browsers encode query values.
  for (auto param : url->params(urls::encoding_opts(true))) {
    if (param.key == name) return param.has_value ? param.value : std::string();
  }
  return std::nullopt;
}

bool target_well_formed(std::string_view target) {
  if (target.empty() || target.front() != '/' || target.starts_with("//")) return false;
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '\\') return false;
  }
  std::string_view path = target_path(target);
  if (path.find("/../") != std::string_view::npos || path.ends_with("/..") ||
      path.find("/./") != std::string_view::npos || path.find("%2e") != std::string_view::npos ||
      path.find("%2E") != std::string_view::npos) {
    return false;
  }
  return true;
}

bool is_json_content_type(std::string_view content_type) {
  auto semi = content_type.find(';');
  return iequals(trim(content_type.substr(0, semi)), "application/json");
}

std::optional<std::string> command_from_path(std::string_view path) {
  constexpr std::string_view kPrefix = "/ipc/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  auto raw = urls::make_pct_string_view(path.substr(kPrefix.size()));
  if (!raw) return std::nullopt;
  std::string decoded = raw->decode();
  if (decoded.empty() || decoded.size() > 128) return std::nullopt;
  for (char c : decoded) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
              c == '|' || c == '-';
    if (!ok) return std::nullopt;
  }
  return decoded;
}

std::string content_security_policy(std::uint16_t port, std::string_view service_origin) {
  std::string p = std::to_string(port);
  std::string csp =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https:; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost "
      "http://localhost:* ws://127.0.0.1:" + p + " ws://localhost:" + p;
  if (!service_origin.empty()) csp += " " + std::string(service_origin);
  csp += "; frame-src http://localhost:*";
  return csp;
}

}  // namespace talven::shell::ipc
