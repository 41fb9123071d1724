#pragma once
// One JSON type for the whole backend: ordered_json keeps members in the order they were inserted, which
// is how every record here declares its field order on the wire and on disk.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace talven {

using Json = nlohmann::ordered_json;

// Serialisation never throws on text that is not valid UTF-8 (child output, file names): invalid
// sequences become U+FFFD instead.
[[nodiscard]] std::string dump_compact(const Json& value);
// Two-space indentation, one member per line, no trailing newline.
[[nodiscard]] std::string dump_pretty(const Json& value);

struct ParseOptions {
  // Files of records reject a member given twice, as a strict record reader would; nlohmann keeps the
  // last one silently, so this is checked while parsing.
  bool reject_duplicate_keys = false;
  std::size_t max_depth = 0;  // 0: unbounded
};

// Parses a whole document. The error text is the parser's reason without nlohmann's exception prefix.
[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text, ParseOptions options = {});

// Parses a document from outside within bounds on what it expands to: arrays and objects nested at most
// max_depth deep, and at most max_values values (object members and nested values included; a megabyte of
// "[{},{},...]" is hundreds of thousands of them). Errors: "recursion limit exceeded", "more than N
// values", or the parser's reason. Parsing stops at the first excess, so memory stays bounded.
[[nodiscard]] std::expected<Json, std::string> parse_json_bounded(std::string_view text, std::size_t max_depth,
                                                                  std::size_t max_values);

// True when arrays and objects nest at most max_depth deep. Scans the raw text without building
// anything, so an oversized or hostile frame is refused before the parser sees it.
[[nodiscard]] bool json_depth_within(std::string_view text, std::size_t max_depth);

// A short description of a value's kind for error texts ("string \"abc\"", "integer `5`", "null").
[[nodiscard]] std::string describe_json_value(const Json& value);

}  // namespace talven
