// The only translation unit that talks to libcurl.
#include "utils/http/client.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "lib/settings.hpp"
#include "utils/http/status.hpp"
#include "utils/http/text.hpp"

namespace talven::http {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// curl_global_init is not safe to race with other threads; every transfer goes through here first.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State shared with the callbacks of one transfer.
struct Transfer {
  const Request* request = nullptr;
  Response response;
  int block_status = 0;          // status of the header block being read
  bool final_headers = false;    // the headers of the answer the body belongs to are complete
  bool sink_stopped = false;
  bool progress_stopped = false;
};

bool is_followed_redirect(const Transfer& t, int status, bool has_location) {
  return t.request->max_redirects > 0 && has_location &&
         (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after 1xx or a followed redirect): only the last one's headers count.
    t.response.headers.clear();
    t.final_headers = false;
    t.block_status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      int value = 0;
      for (char c : code) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
      }
      t.block_status = value;
    }
    return line.size();
  }
  std::string_view trimmed = trim(line);
  if (trimmed.empty()) {
    bool has_location = std::ranges::any_of(t.response.headers, [](const Header& h) { return h.name == "location"; });
    if (t.block_status >= 200 && !is_followed_redirect(t, t.block_status, has_location)) {
      t.final_headers = true;
      if (t.request->on_final_headers) {
        t.response.status = t.block_status;
        t.request->on_final_headers(t.response);
      }
    }
    return line.size();
  }
  if (auto colon = trimmed.find(':'); colon != std::string_view::npos) {
    t.response.headers.push_back({lower(trim(trimmed.substr(0, colon))), std::string(trim(trimmed.substr(colon + 1)))});
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  if (t.request->body_sink) {
    if (!t.request->body_sink(chunk)) {
      t.sink_stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return chunk.size();
  }
  t.response.body.append(chunk);
  return chunk.size();
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  std::optional<std::uint64_t> total;
  if (dltotal > 0) total = static_cast<std::uint64_t>(dltotal);
  if (!t.request->on_progress(static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0)), total)) {
    t.progress_stopped = true;
    return 1;
  }
  return 0;
}

TransportError::Kind kind_of(CURLcode code, const Transfer& t) {
  if (t.sink_stopped || t.progress_stopped) return TransportError::Kind::Aborted;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return TransportError::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportError::Kind::Timeout;
    default:
      return TransportError::Kind::Other;
  }
}

}  // namespace

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

void set_bearer(Request& request, std::string_view token) {
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
}

void set_json_body(Request& request, const Json& body) {
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = dump_compact(body);
}

std::optional<std::string> Response::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& h : headers) {
    if (h.name == wanted) return h.value;
  }
  return std::nullopt;
}

std::string Response::status_line() const { return status_text(status); }

std::string Response::text() const {
  if (body_error) return {};
  auto content_type = header("content-type");
  std::optional<std::string> charset = content_type ? charset_of(*content_type) : std::nullopt;
  return decode_text(body, charset ? std::optional<std::string_view>(*charset) : std::nullopt);
}

std::expected<Response, TransportError> send(const Request& request) {
  ensure_curl_initialised();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(TransportError{TransportError::Kind::Other, "cannot create an HTTP client"});
  CURL* h = handle.get();

  Transfer transfer;
  transfer.request = &request;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Worker threads must never receive SIGALRM from name resolution time-outs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string user_agent = std::string(kProductName) + "/" + std::string(kAppVersion);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  if (request.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  if (request.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }

  if (request.low_speed_bytes_per_second > 0 && request.low_speed_time.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes_per_second));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }

  const std::string* body = request.body ? &*request.body : nullptr;
  static const std::string kEmpty;
  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      // CURLOPT_POST (not a custom method) so a 301/302/303 turns into a GET as browsers do.
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      if (body == nullptr) body = &kEmpty;
      break;
    case Method::Put:
    case Method::Patch:
    case Method::Delete:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
      if (body == nullptr && request.method != Method::Delete) body = &kEmpty;
      break;
  }
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
  }

  curl_slist* raw_list = nullptr;
  for (const auto& header : request.headers) {
    std::string line = header.name + ": " + header.value;
    raw_list = curl_slist_append(raw_list, line.c_str());
  }
  // Without this curl waits for "100 Continue" before sending larger bodies.
  raw_list = curl_slist_append(raw_list, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> header_list(raw_list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (request.on_progress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  }

  CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  if (code == CURLE_OK) return std::move(transfer.response);

  std::string message = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  auto kind = kind_of(code, transfer);
  // curl reports the low-speed limit as a time-out too; its text tells the two apart.
  if (kind == TransportError::Kind::Timeout && message.starts_with("Operation too slow")) {
    kind = TransportError::Kind::Stalled;
  }
  // The answer's status and headers arrived and only its body broke off: that is an answer whose body
  // could not be read, not a failed request. A stop asked for by the caller stays a transport error.
  if (transfer.final_headers && status != 0 && kind != TransportError::Kind::Aborted) {
    transfer.response.body_error = std::move(message);
    transfer.response.body_stalled = kind == TransportError::Kind::Stalled;
    return std::move(transfer.response);
  }
  return std::unexpected(TransportError{kind, std::move(message)});
}

}  // namespace talven::http
