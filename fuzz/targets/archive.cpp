// A downloaded toolchain archive: the first byte picks zip or tar.gz, the rest is the archive. Whatever
// it holds, nothing is written outside the destination, and small caps on entries and bytes hold.
#include <cstdint>
#include <string_view>

#include "commands/setup/archive.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;
namespace fs = std::filesystem;

namespace {
std::uintmax_t bytes_below(const fs::path& root) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
  }
  return total;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto root = fuzz::scratch_dir() / "archive";
  const auto archive = root / "download";
  const auto destination = root / "tools" / "dest";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(destination.parent_path());
  fuzz::write_bytes(archive, {reinterpret_cast<const char*>(data) + 1, size - 1});
  const auto format = (data[0] & 1) ? setup::ArchiveFormat::Zip : setup::ArchiveFormat::TarGz;
  const setup::ExtractLimits limits{.max_entries = 64, .max_bytes = 1u << 20};
  (void)setup::extract_archive(archive, destination, format, limits);
  // Outside the destination only the archive and the destination's parent exist.
  std::size_t outside = 0;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    if (p == archive || p == destination.parent_path() || p == destination) continue;
    auto rel = p.lexically_relative(destination);
    if (rel.empty() || *rel.begin() == "..") ++outside;
  }
  if (outside != 0) fuzz::fail("the archive wrote outside its destination");
  if (bytes_below(destination) > limits.max_bytes) fuzz::fail("the archive wrote more than the byte cap");
  return 0;
}
