#include "types/ids.hpp"

#include <array>
#include <cstddef>

#include "utils/platform/random.hpp"

namespace talven {

namespace {
constexpr char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, std::byte b) {
  auto v = static_cast<unsigned>(b);
  out.push_back(kHex[v >> 4]);
  out.push_back(kHex[v & 0xF]);
}
}  // namespace

std::string new_uuid_v4() {
  std::array<std::byte, 16> bytes{};
  platform::secure_random_bytes(bytes);
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, bytes[i]);
  }
  return out;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string new_random_hex_token() {
  std::array<std::byte, 32> bytes{};
  platform::secure_random_bytes(bytes);
  std::string out;
  out.reserve(64);
  for (auto b : bytes) append_hex(out, b);
  return out;
}

}  // namespace talven
