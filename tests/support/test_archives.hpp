#pragma once
// Archives built by the tests: zip files written entry by entry (every compression method the toolchain
// extractor must read, and names stored exactly as given so hostile archives can be made), and tar+gzip
// files through libarchive's writer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace talven::testing {

struct ArchiveEntry {
  enum class Type { File, Directory, Symlink, Hardlink };
  Type type = Type::File;
  std::string path;
  std::string contents;     // File
  std::string link_target;  // Symlink, Hardlink
  std::uint32_t mode = 0644;

  static ArchiveEntry file(std::string path, std::string contents, std::uint32_t mode = 0644);
  static ArchiveEntry executable(std::string path, std::string contents);
  static ArchiveEntry directory(std::string path);
  static ArchiveEntry symlink(std::string path, std::string target);
  static ArchiveEntry hardlink(std::string path, std::string target);
};

// Zip compression method numbers as the format assigns them.
enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Lzma = 14, Zstd = 93, Xz = 95 };
[[nodiscard]] const char* zip_method_name(ZipMethod method);

// Writes a zip file entry by entry: local header and data, then the central directory. Entries are
// recorded as made on Unix, so modes and symbolic links survive. Throws std::runtime_error on failure.
class ZipWriter {
 public:
  ZipWriter(const std::filesystem::path& file, ZipMethod method);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void add(const ArchiveEntry& entry);
  // Writes the central directory and closes the file (the destructor does it too).
  void finish();

 private:
  struct Central {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint32_t compressed_size;
    std::uint32_t size;
    std::uint32_t external_attributes;
    std::uint32_t offset;
    std::uint16_t flags;
  };
  std::ofstream out_;
  ZipMethod method_;
  std::vector<Central> central_;
  std::uint64_t offset_ = 0;
  bool finished_ = false;
};

void write_zip(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries,
               ZipMethod method = ZipMethod::Deflate);

// A pax tar compressed with gzip. Throws std::runtime_error on failure.
void write_tar_gz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

}  // namespace talven::testing
