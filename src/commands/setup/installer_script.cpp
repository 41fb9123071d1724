#include "commands/setup/installer_script.hpp"

#include <algorithm>
#include <cctype>

#include "types/ids.hpp"
#include "utils/files/write.hpp"
#include "utils/hash/sha256.hpp"
#include "utils/http/client.hpp"
#include "utils/platform/toolchain_archives.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRedirects = 10;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct UrlParts {
  std::string scheme;     // lower case
  std::string authority;  // as written
  std::string host;       // lower case, without brackets
  std::string path;       // from the first "/" on (may be empty)
};

std::expected<UrlParts, std::string> split_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::unexpected("not an absolute URL: " + std::string(url));
  UrlParts parts;
  parts.scheme = lower(url.substr(0, scheme_end));
  auto rest = url.substr(scheme_end + 3);
  auto authority_end = rest.find_first_of("/?#");
  parts.authority = std::string(rest.substr(0, authority_end));
  parts.path = authority_end == std::string_view::npos ? std::string() : std::string(rest.substr(authority_end));
  std::string_view host = parts.authority;
  if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  parts.host = lower(host);
  if (parts.host.empty()) return std::unexpected("no host in URL: " + std::string(url));
  return parts;
}

// 127.0.0.0/8 written as four decimal numbers.
bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '.') {
      if (std::isdigit(static_cast<unsigned char>(host[i])) == 0) return false;
      continue;
    }
    auto part = host.substr(start, i - start);
    if (part.empty() || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    start = i + 1;
  }
  return parts == 4;
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || is_ipv4_loopback(host);
}

// The absolute URL a Location header points to.
std::string resolve_location(const UrlParts& base, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return std::string(location);
  if (location.starts_with("//")) return base.scheme + ":" + std::string(location);
  std::string origin = base.scheme + "://" + base.authority;
  if (location.starts_with("/")) return origin + std::string(location);
  auto path = base.path.substr(0, base.path.find_first_of("?#"));
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  return origin + folder + std::string(location);
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

InstallerScript::~InstallerScript() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

std::expected<void, std::string> check_installer_url(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return std::unexpected(parts.error());
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && is_loopback_host(parts->host)) return {};
  return std::unexpected("refusing to fetch an installer from " + std::string(url) +
                         ": only https (or http from this computer) is allowed");
}

std::expected<InstallerScript, std::string> fetch_installer_script(std::string_view url,
                                                                   std::string_view expected_sha256) {
  std::string current(url);
  http::Response response;
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_installer_url(current); !allowed) return std::unexpected(allowed.error());
    http::Request request;
    request.url = current;
    // Redirects are followed here, so every hop is held to the https rule.
    request.max_redirects = 0;
    request.connect_timeout = std::chrono::seconds(30);
    auto answer = http::send(request);
    if (!answer) return std::unexpected("Failed to download " + current + ": " + answer.error().message);
    if (answer->body_error) return std::unexpected("Failed to download " + current + ": " + *answer->body_error);
    auto location = answer->header("location");
    if (is_redirect(answer->status) && location) {
      if (hop + 1 > kMaxRedirects) return std::unexpected("Failed to download " + std::string(url) + ": too many redirects");
      current = resolve_location(*split_url(current), *location);
      continue;
    }
    if (!answer->is_success()) {
      return std::unexpected("Failed to download " + current + ": HTTP " + answer->status_line());
    }
    response = std::move(*answer);
    break;
  }

  if (!expected_sha256.empty()) {
    auto actual = hash::sha256_hex(response.body);
    if (!hash::same_digest(actual, expected_sha256)) {
      return std::unexpected("Checksum mismatch for " + current + ": expected " + std::string(expected_sha256) +
                             ", got " + actual);
    }
  }

  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) return std::unexpected("Failed to find the temporary folder: " + ec.message());
  // An unguessable name, created owner-only: nobody else can swap the script before it runs.
  fs::path path = temp / ("talven-installer-" + new_uuid_v4() + std::string(platform::kScriptSuffix));
  InstallerScript script(path, platform::script_interpreter(response.body));
  if (auto written = files::write_in_place(path, response.body, {.owner_only = true}); !written) {
    return std::unexpected("Failed to write " + text::path_to_utf8_lossy(path) + ": " + written.error());
  }
  return script;
}

std::vector<std::string> InstallerScript::command() const {
  auto command = interpreter_;
  command.push_back(text::path_to_utf8_lossy(path_));
  return command;
}

}  // namespace talven::setup
