#pragma once
// Readers for record fields. A record is strict about required members and lenient about optional ones
// (missing or null both mean absent); unknown members are ignored. Error texts follow the wording of
// common record decoders ("missing field `next_port`", "invalid type: string \"x\", expected u16") because
// they reach users inside messages such as "Failed to parse projects file: {}".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "types/json.hpp"

namespace talven::json_read {

using Error = std::string;

[[nodiscard]] std::expected<void, Error> expect_object(const Json& value, std::string_view expected_what);

[[nodiscard]] std::expected<std::string, Error> required_string(const Json& object, std::string_view key);
[[nodiscard]] std::expected<std::optional<std::string>, Error> optional_string(const Json& object,
                                                                               std::string_view key);
[[nodiscard]] std::expected<bool, Error> required_bool(const Json& object, std::string_view key);
[[nodiscard]] std::expected<std::optional<bool>, Error> optional_bool(const Json& object, std::string_view key);
[[nodiscard]] std::expected<std::uint16_t, Error> required_u16(const Json& object, std::string_view key);
[[nodiscard]] std::expected<std::uint32_t, Error> required_u32(const Json& object, std::string_view key);
[[nodiscard]] std::expected<std::optional<std::uint32_t>, Error> optional_u32(const Json& object,
                                                                              std::string_view key);

// Value-level conversions, shared by the field readers and the command argument binder.
[[nodiscard]] std::expected<std::string, Error> as_string(const Json& value);
[[nodiscard]] std::expected<bool, Error> as_bool(const Json& value);
[[nodiscard]] std::expected<std::uint64_t, Error> as_unsigned(const Json& value, std::uint64_t max,
                                                              std::string_view type_name);

}  // namespace talven::json_read
