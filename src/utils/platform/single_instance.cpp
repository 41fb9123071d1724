#include "utils/platform/single_instance.hpp"

#include <cstdint>
#include <cstdio>

#include "types/json.hpp"

namespace talven::platform {

std::string encode_launch_message(const LaunchMessage& message) {
  Json j = Json::object();
  j["args"] = message.args;
  j["cwd"] = message.cwd;
  return dump_compact(j);
}

std::expected<LaunchMessage, std::string> decode_launch_message(const std::string& text) {
  auto parsed = parse_json(text, {.max_depth = 4});
  if (!parsed) return std::unexpected("not JSON: " + parsed.error());
  const Json& j = *parsed;
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) {
    return std::unexpected(std::string("missing `args` list"));
  }
  LaunchMessage m;
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return std::unexpected(std::string("an argument is not text"));
    m.args.push_back(a.get<std::string>());
  }
  if (j.contains("cwd") && j["cwd"].is_string()) m.cwd = j["cwd"].get<std::string>();
  return m;
}

std::string instance_key(const std::filesystem::path& app_data_dir) {
  std::error_code ec;
  auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(app_data_dir, ec), ec);
  std::string text = (ec ? app_data_dir : absolute).generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

}  // namespace talven::platform
