// A request head as the server reads it: Boost.Beast's parser with the server's limits, fed in two
// pieces, then every check the server makes on the head (target, Host, Origin, token in the query or the
// Authorization header, content type, command route). Each check must accept only what it promises to.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

#include "shell/ipc/request_rules.hpp"

namespace {

namespace http = boost::beast::http;
using namespace talven::shell::ipc;

constexpr std::uint16_t kPort = 4123;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

// Trimmed of blanks and in lower case: the form the allowed values are compared in.
std::string normal(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

void check_head(const http::request<http::string_body>& req) {
  std::string_view target = view(req.target());
  if (target_well_formed(target)) {
    std::string_view path = target_path(target);
    if (path.empty() || path.front() != '/' || path.find("/../") != std::string_view::npos) std::abort();
    if (auto command = command_from_path(path)) {
      if (command->empty() || command->find_first_of("/.?# ") != std::string::npos) std::abort();
    }
  }
  if (auto token = query_param(target, "token"); token && token_equals(*token, kToken) && *token != kToken) std::abort();
  if (auto host = req.find(http::field::host); host != req.end() && host_allowed(view(host->value()), kPort)) {
    auto h = normal(view(host->value()));
    if (h != "127.0.0.1:4123" && h != "localhost:4123") std::abort();
  }
  if (auto origin = req.find(http::field::origin); origin != req.end() && origin_allowed(view(origin->value()), kPort, {})) {
    auto o = normal(view(origin->value()));
    if (o != "http://127.0.0.1:4123" && o != "http://localhost:4123") std::abort();
  }
  if (auto auth = req.find(http::field::authorization); auth != req.end() && bearer_matches(view(auth->value()), kToken)) {
    if (view(auth->value()).find(kToken) == std::string_view::npos) std::abort();
  }
  if (auto type = req.find(http::field::content_type); type != req.end()) (void)is_json_content_type(view(type->value()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = data[0] % (input.size() + 1);
  http::request_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.header_limit(16 * 1024);
  boost::beast::error_code ec;
  std::size_t used = 0;
  for (std::size_t end : {split, input.size()}) {
    while (used < end && !parser.is_header_done()) {
      std::size_t n = parser.put(boost::asio::buffer(input.data() + used, end - used), ec);
      used += n;
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec) return 0;
      if (n == 0) break;
    }
  }
  if (parser.is_header_done()) check_head(parser.get());
  return 0;
}
