#include "commands/projects/air_config.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

namespace talven::projects {

namespace {

// One value as read: text (strings, and bare words such as numbers), a boolean, or a list of those.
struct Value {
  enum class Kind { Text, Bool, List } kind = Kind::Text;
  bool quoted = false;
  std::string text;
  bool flag = false;
  std::vector<std::string> items;  // the texts of a list's scalar elements
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // "table.key" -> value, for every assignment that could be read.
  std::map<std::string, Value> read_all() {
    std::map<std::string, Value> out;
    std::string table;
    while (skip_blank_lines(), pos_ < text_.size()) {
      if (peek() == '[') {
        const std::size_t end = text_.find(']', pos_);
        if (end == std::string_view::npos) return out;
        table = trim(text_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end + 1;
        skip_line();
        continue;
      }
      const std::size_t eq = text_.find('=', pos_);
      const std::size_t eol = line_end();
      if (eq == std::string_view::npos || eq > eol) {
        skip_line();
        continue;
      }
      std::string key = trim(text_.substr(pos_, eq - pos_));
      if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'')) key = key.substr(1, key.size() - 2);
      pos_ = eq + 1;
      auto value = read_value();
      if (value) out[table.empty() ? key : table + "." + key] = std::move(*value);
      skip_line();
    }
    return out;
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  std::size_t line_end() const {
    const std::size_t n = text_.find('\n', pos_);
    return n == std::string_view::npos ? text_.size() : n;
  }
  void skip_line() { pos_ = std::min(text_.size(), line_end() + 1); }
  void skip_spaces() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\r') ++pos_;
  }
  // Blank lines and comment lines.
  void skip_blank_lines() {
    for (;;) {
      skip_spaces();
      if (peek() == '#') skip_line();
      else if (peek() == '\n') ++pos_;
      else return;
    }
  }
  static std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
  }

  std::optional<std::string> read_basic_string() {
    ++pos_;  // opening quote
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') {
      char c = text_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      switch (peek()) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: return std::nullopt;  // \u escapes and the like: not in the files this reads
      }
      ++pos_;
    }
    if (peek() != '"') return std::nullopt;
    ++pos_;
    return out;
  }

  std::optional<std::string> read_literal_string() {
    const std::size_t end = text_.find('\'', pos_ + 1);
    if (end == std::string_view::npos || text_.substr(pos_, end - pos_).find('\n') != std::string_view::npos) {
      return std::nullopt;
    }
    std::string out(text_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return out;
  }

  // A string or a bare word (number, boolean), ending at a comma, a bracket, a comment or the line end.
  std::optional<Value> read_scalar() {
    Value v;
    if (peek() == '"' || peek() == '\'') {
      auto s = peek() == '"' ? read_basic_string() : read_literal_string();
      if (!s) return std::nullopt;
      v.quoted = true;
      v.text = std::move(*s);
      return v;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::string_view(",]#\n").find(text_[pos_]) == std::string_view::npos) ++pos_;
    v.text = trim(text_.substr(start, pos_ - start));
    if (v.text.empty()) return std::nullopt;
    if (v.text == "true" || v.text == "false") {
      v.kind = Value::Kind::Bool;
      v.flag = v.text == "true";
    }
    return v;
  }

  std::optional<Value> read_value() {
    skip_spaces();
    if (peek() != '[') return read_scalar();
    ++pos_;
    Value list;
    list.kind = Value::Kind::List;
    for (;;) {
      skip_blank_lines();
      if (peek() == ']') {
        ++pos_;
        return list;
      }
      auto item = read_scalar();
      if (!item) return std::nullopt;
      list.items.push_back(std::move(item->text));
      skip_blank_lines();
      if (peek() == ',') ++pos_;
      else if (peek() != ']') return std::nullopt;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<long long> parse_integer(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::chrono::milliseconds> parse_go_duration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (auto nanoseconds = parse_integer(text)) return std::chrono::milliseconds(*nanoseconds / 1'000'000);
  static const std::map<std::string_view, double> kUnitNanoseconds = {
      {"ns", 1.0}, {"us", 1e3}, {"µs", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9}};
  double total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t number_start = pos;
    while (pos < text.size() && (std::isdigit(static_cast<unsigned char>(text[pos])) != 0 || text[pos] == '.')) ++pos;
    if (pos == number_start) return std::nullopt;
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data() + number_start, text.data() + pos, number);
    if (ec != std::errc() || end != text.data() + pos) return std::nullopt;
    const std::size_t unit_start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) == 0 && text[pos] != '.') ++pos;
    auto unit = kUnitNanoseconds.find(text.substr(unit_start, pos - unit_start));
    if (unit == kUnitNanoseconds.end()) return std::nullopt;
    total += number * unit->second;
  }
  return std::chrono::milliseconds(static_cast<long long>(std::llround(total / 1e6)));
}

AirConfig parse_air_config(std::string_view text) {
  AirConfig config;
  const auto values = Reader(text).read_all();
  auto text_of = [&](const std::string& key, std::string& out) {
    auto it = values.find(key);
    if (it != values.end() && it->second.kind == Value::Kind::Text && it->second.quoted) out = it->second.text;
  };
  auto list_of = [&](const std::string& key, std::vector<std::string>& out) {
    auto it = values.find(key);
    if (it != values.end() && it->second.kind == Value::Kind::List) out = it->second.items;
  };
  auto flag_of = [&](const std::string& key, bool& out) {
    auto it = values.find(key);
    if (it != values.end() && it->second.kind == Value::Kind::Bool) out = it->second.flag;
  };
  text_of("root", config.root);
  text_of("tmp_dir", config.tmp_dir);
  text_of("build.cmd", config.cmd);
  text_of("build.bin", config.bin);
  list_of("build.args_bin", config.args_bin);
  list_of("build.include_ext", config.include_ext);
  list_of("build.include_dir", config.include_dir);
  list_of("build.exclude_dir", config.exclude_dir);
  list_of("build.exclude_file", config.exclude_file);
  list_of("build.exclude_regex", config.exclude_regex);
  flag_of("build.send_interrupt", config.send_interrupt);
  flag_of("misc.clean_on_exit", config.clean_on_exit);
  if (auto it = values.find("build.delay"); it != values.end() && !it->second.quoted) {
    if (auto ms = parse_integer(it->second.text); ms && *ms >= 0) config.delay = std::chrono::milliseconds(*ms);
  }
  if (auto it = values.find("build.kill_delay"); it != values.end() && it->second.kind == Value::Kind::Text) {
    if (auto d = parse_go_duration(it->second.text); d && d->count() >= 0) config.kill_delay = *d;
  }
  return config;
}

}  // namespace talven::projects
