#include "types/time.hpp"

#include <cstdio>

namespace talven {

using namespace std::chrono;

std::string format_rfc3339_utc(SysNanos t) {
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> hms{t - day};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                        static_cast<long>(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  auto nanos = hms.subseconds().count();
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out += buf;
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339_utc() { return format_rfc3339_utc(time_point_cast<nanoseconds>(system_clock::now())); }

namespace {

bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

bool expect_char(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::expected<SysNanos, std::string> parse_rfc3339(std::string_view s) {
  auto bad = [&](const char* why) { return std::unexpected(std::string(why)); };
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!read_digits(s, pos, 4, y) || !expect_char(s, pos, '-') || !read_digits(s, pos, 2, mo) ||
      !expect_char(s, pos, '-') || !read_digits(s, pos, 2, d)) {
    return bad("input contains invalid characters");
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return bad("premature end of input");
  ++pos;
  if (!read_digits(s, pos, 2, h) || !expect_char(s, pos, ':') || !read_digits(s, pos, 2, mi) ||
      !expect_char(s, pos, ':') || !read_digits(s, pos, 2, sec)) {
    return bad("input contains invalid characters");
  }
  long long frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) frac = frac * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return bad("input contains invalid characters");
    for (std::size_t i = digits; i < 9; ++i) frac *= 10;
  }
  int offset_minutes = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!read_digits(s, pos, 2, oh) || !expect_char(s, pos, ':') || !read_digits(s, pos, 2, om)) {
      return bad("input contains invalid characters");
    }
    if (oh > 23 || om > 59) return bad("input is out of range");
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return bad("premature end of input");
  }
  if (pos != s.size()) return bad("trailing input");
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return bad("input is out of range");
  // A leap second (60) is folded into the next second, as most parsers do.
  sys_seconds whole = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
  // Nanosecond time points only reach the years 1677 to 2262; a far-off date ("9999-12-31T23:59:59Z", as
  // services write for "never") would wrap around. Clamping keeps every comparison with it right.
  constexpr auto kFirst = time_point_cast<seconds>(SysNanos::min()) + seconds{1};
  constexpr auto kLast = time_point_cast<seconds>(SysNanos::max()) - seconds{1};
  if (whole < kFirst) return SysNanos::min();
  if (whole > kLast) return SysNanos::max();
  return SysNanos{whole} + nanoseconds{frac};
}

}  // namespace talven
