#pragma once
// Test control of the account service: answer rules that replace or delay the normal answer of an
// endpoint, and a log of the requests received. Reached under /__control/ (JSON only, loopback only):
//   POST   /__control/rules     {"rules": [rule, ...]}  replaces the rules
//   DELETE /__control/rules                             removes them
//   GET    /__control/requests                          {"requests": [entry, ...]}, oldest first
//   DELETE /__control/requests                          empties the log
// A rule: {"method"?: "GET", "path": "/api/workspaces" (as sent, percent-encoding included),
//          "status"?: 500, "body"?: text, "json"?: any value, "contentType"?: text,
//          "headers"?: {"Name": "value"}, "delayMs"?: 0, "times"?: n (absent: until removed)}
// A rule without "status" only delays the normal answer. "json" is sent as application/json; "body" as
// the given content type (text/plain by default).
// A log entry: {"method", "path", "query", "user" (the signed-in user id or null), "contentType", "body"}.
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/json.hpp"

namespace talven::service {

struct AnswerRule {
  std::optional<std::string> method;
  std::string path;
  std::optional<int> status;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  std::optional<std::int64_t> times;
};

[[nodiscard]] std::expected<std::vector<AnswerRule>, std::string> rules_from_json(const Json& value);

class Control {
 public:
  void set_rules(std::vector<AnswerRule> rules);
  // The first rule for this request, using up one of its times.
  [[nodiscard]] std::optional<AnswerRule> take_rule(const std::string& method, const std::string& path);

  void record(Json entry);
  [[nodiscard]] Json requests() const;
  void clear_requests();

 private:
  mutable std::mutex mutex_;
  std::vector<AnswerRule> rules_;
  std::vector<Json> requests_;
};

}  // namespace talven::service
