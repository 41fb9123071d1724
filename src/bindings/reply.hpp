#pragma once
// A command's answer on the wire: the result value, or the rejection (a typed error object, or a plain
// JSON string for the groups that reject with text and for the shell's own rejections).
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/errors.hpp"
#include "types/json.hpp"

namespace talven::bindings {

using Reply = std::expected<Json, Json>;

[[nodiscard]] inline Reply reject_text(std::string text) { return std::unexpected(Json(std::move(text))); }

namespace detail {

template <class T>
Json value_to_json(const T& value) {
  if constexpr (requires { to_json(value); }) {
    return to_json(value);
  } else if constexpr (requires { value.begin(); } && !std::is_convertible_v<T, std::string>) {
    Json list = Json::array();
    for (const auto& element : value) list.push_back(value_to_json(element));
    return list;
  } else {
    return Json(value);
  }
}

inline Json error_to_json(const std::string& text) { return Json(text); }
template <class E>
Json error_to_json(const E& e) {
  return to_json(e);
}

}  // namespace detail

// Turns a command's typed result into a Reply: void becomes null, records their JSON form, errors their
// envelope (or plain text for std::string errors).
template <class T, class E>
[[nodiscard]] Reply to_reply(const std::expected<T, E>& result) {
  if (!result) return std::unexpected(detail::error_to_json(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return detail::value_to_json(*result);
  }
}

}  // namespace talven::bindings
