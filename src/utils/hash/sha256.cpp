#include "utils/hash/sha256.hpp"

#include <boost/beast/core/string.hpp>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "utils/files/io_error.hpp"

namespace talven::hash {

namespace {

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  DigestContext() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  ~DigestContext() { EVP_MD_CTX_free(ctx); }

  void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx, data, size); }

  std::string finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
      out.push_back(kHex[digest[i] >> 4]);
      out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
  }
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  DigestContext digest;
  digest.update(bytes.data(), bytes.size());
  return digest.finish_hex();
}

std::expected<std::string, std::string> sha256_hex_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(files::last_os_error());
  DigestContext digest;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    auto got = in.gcount();
    if (got > 0) digest.update(block.data(), static_cast<std::size_t>(got));
  }
  if (in.bad()) return std::unexpected(files::last_os_error());
  return digest.finish_hex();
}

bool same_digest(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  return boost::beast::iequals(a, b);
}

}  // namespace talven::hash
