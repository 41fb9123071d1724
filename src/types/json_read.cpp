#include "types/json_read.hpp"

namespace talven::json_read {

namespace {

Error invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Error missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

const Json* find(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<void, Error> expect_object(const Json& value, std::string_view expected_what) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected_what));
  return {};
}

std::expected<std::string, Error> as_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, Error> as_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::uint64_t, Error> as_unsigned(const Json& value, std::uint64_t max, std::string_view type_name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " +
                                        std::string(type_name));
    return n;
  }
  if (value.is_number_integer()) {
    return std::unexpected("invalid value: integer `" + std::to_string(value.get<std::int64_t>()) +
                           "`, expected " + std::string(type_name));
  }
  return std::unexpected(invalid_type(value, type_name));
}

std::expected<std::string, Error> required_string(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr) return std::unexpected(missing(key));
  return as_string(*v);
}

std::expected<std::optional<std::string>, Error> optional_string(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  auto s = as_string(*v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>{std::move(*s)};
}

std::expected<bool, Error> required_bool(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr) return std::unexpected(missing(key));
  return as_bool(*v);
}

std::expected<std::optional<bool>, Error> optional_bool(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  auto b = as_bool(*v);
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>{*b};
}

std::expected<std::uint16_t, Error> required_u16(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr) return std::unexpected(missing(key));
  auto n = as_unsigned(*v, 0xFFFF, "u16");
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint16_t>(*n);
}

std::expected<std::uint32_t, Error> required_u32(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr) return std::unexpected(missing(key));
  auto n = as_unsigned(*v, 0xFFFFFFFFu, "u32");
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint32_t>(*n);
}

std::expected<std::optional<std::uint32_t>, Error> optional_u32(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint32_t>{};
  auto n = as_unsigned(*v, 0xFFFFFFFFu, "u32");
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*n)};
}

}  // namespace talven::json_read
