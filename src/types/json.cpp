#include "types/json.hpp"

#include <vector>

namespace talven {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::string strip_exception_prefix(std::string what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 1: ..." -> "parse error at ..."
  if (!what.empty() && what.front() == '[') {
    if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

struct DuplicateKey {
  std::string key;
};
struct TooDeep {};
struct TooMany {};

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, ParseOptions options) {
  std::vector<std::vector<std::string>> open_objects;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    if (options.max_depth != 0 && static_cast<std::size_t>(depth) > options.max_depth) throw TooDeep{};
    if (!options.reject_duplicate_keys) return true;
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto& keys = open_objects.back();
        const auto& key = parsed.get_ref<const std::string&>();
        for (const auto& seen : keys) {
          if (seen == key) throw DuplicateKey{key};
        }
        keys.push_back(key);
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    if (!options.reject_duplicate_keys && options.max_depth == 0) return Json::parse(text);
    return Json::parse(text, callback);
  } catch (const DuplicateKey& dup) {
    return std::unexpected("duplicate field `" + dup.key + "`");
  } catch (const TooDeep&) {
    return std::unexpected(std::string("recursion limit exceeded"));
  } catch (const Json::exception& e) {
    return std::unexpected(strip_exception_prefix(e.what()));
  }
}

namespace {

// nlohmann's own document builder, behind a SAX front that counts values and depth and stops at the
// first excess. (The callback form of Json::parse cannot be used for this: after each closed object it
// rescans the enclosing container, which makes "[{},{},...]" quadratic.)
class BoundedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  BoundedBuilder(Json& result, std::size_t max_depth, std::size_t max_values)
      : dom_(result, true), max_depth_(max_depth), max_values_(max_values) {}

  bool null() { return count() && dom_.null(); }
  bool boolean(bool v) { return count() && dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return count() && dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return count() && dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return count() && dom_.number_float(v, s); }
  bool string(string_t& v) { return count() && dom_.string(v); }
  bool binary(binary_t& v) { return count() && dom_.binary(v); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool key(string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  bool count() {
    if (++values_ > max_values_) throw TooMany{};
    return true;
  }
  bool open() {
    if (++depth_ > max_depth_) throw TooDeep{};
    return count();
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t max_depth_;
  std::size_t max_values_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

std::expected<Json, std::string> parse_json_bounded(std::string_view text, std::size_t max_depth,
                                                    std::size_t max_values) {
  Json result;
  BoundedBuilder builder(result, max_depth, max_values);
  try {
    Json::sax_parse(text, &builder);
  } catch (const TooMany&) {
    return std::unexpected("more than " + std::to_string(max_values) + " values");
  } catch (const TooDeep&) {
    return std::unexpected(std::string("recursion limit exceeded"));
  } catch (const Json::exception& e) {
    return std::unexpected(strip_exception_prefix(e.what()));
  }
  return result;
}

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_compact(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_compact(value) + "`";
    case Json::value_t::string:
      return "string " + dump_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace talven
