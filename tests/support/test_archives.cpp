#include "support/test_archives.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <sys/stat.h>

namespace talven::testing {

namespace fs = std::filesystem;

ArchiveEntry ArchiveEntry::file(std::string path, std::string contents, std::uint32_t mode) {
  return {Type::File, std::move(path), std::move(contents), {}, mode};
}
ArchiveEntry ArchiveEntry::executable(std::string path, std::string contents) {
  return file(std::move(path), std::move(contents), 0755);
}
ArchiveEntry ArchiveEntry::directory(std::string path) { return {Type::Directory, std::move(path), {}, {}, 0755}; }
ArchiveEntry ArchiveEntry::symlink(std::string path, std::string target) {
  return {Type::Symlink, std::move(path), {}, std::move(target), 0777};
}
ArchiveEntry ArchiveEntry::hardlink(std::string path, std::string target) {
  return {Type::Hardlink, std::move(path), {}, std::move(target), 0644};
}

const char* zip_method_name(ZipMethod method) {
  switch (method) {
    case ZipMethod::Stored: return "stored";
    case ZipMethod::Deflate: return "deflate";
    case ZipMethod::Bzip2: return "bzip2";
    case ZipMethod::Lzma: return "lzma";
    case ZipMethod::Zstd: return "zstd";
    case ZipMethod::Xz: return "xz";
  }
  return "unknown";
}

namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kLzmaEndMarkerFlag = 0x0002;
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 63;
constexpr std::uint16_t kDosTime = (12 << 11);                        // 12:00:00
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;  // 2024-01-01

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string deflate_raw(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  return out;
}

std::string bzip2(const std::string& in) {
  unsigned int size = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(in.data()), static_cast<unsigned int>(in.size()),
                               9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 failed");
  }
  out.resize(size);
  return out;
}

std::string run_lzma(lzma_stream& s, const std::string& in) {
  std::string out;
  std::string buffer(1 << 16, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  s.avail_in = in.size();
  for (;;) {
    s.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    s.avail_out = buffer.size();
    lzma_ret r = lzma_code(&s, LZMA_FINISH);
    out.append(buffer.data(), buffer.size() - s.avail_out);
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) {
      lzma_end(&s);
      throw std::runtime_error("lzma_code failed");
    }
  }
  lzma_end(&s);
  return out;
}

std::string xz(const std::string& in) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&s, 6, LZMA_CHECK_CRC64) != LZMA_OK) throw std::runtime_error("xz encoder failed");
  return run_lzma(s, in);
}

// The zip form of LZMA: a 2-byte SDK version, the 2-byte size of the properties, the 5 property bytes,
// then the raw stream (ended by its end marker, announced in the flags).
std::string lzma_zip(const std::string& in) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) throw std::runtime_error("lzma encoder failed");
  std::string alone = run_lzma(s, in);  // 5 property bytes, 8 size bytes, the stream
  std::string out;
  out.push_back(9);
  out.push_back(20);
  put16(out, 5);
  out.append(alone, 0, 5);
  out.append(alone, 13, std::string::npos);
  return out;
}

std::string zstd(const std::string& in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  std::size_t size = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
  if (ZSTD_isError(size) != 0) throw std::runtime_error("zstd failed");
  out.resize(size);
  return out;
}

std::string compress(ZipMethod method, const std::string& in) {
  switch (method) {
    case ZipMethod::Stored: return in;
    case ZipMethod::Deflate: return deflate_raw(in);
    case ZipMethod::Bzip2: return bzip2(in);
    case ZipMethod::Lzma: return lzma_zip(in);
    case ZipMethod::Zstd: return zstd(in);
    case ZipMethod::Xz: return xz(in);
  }
  throw std::runtime_error("unknown zip method");
}

}  // namespace

ZipWriter::ZipWriter(const fs::path& file, ZipMethod method) : out_(file, std::ios::binary | std::ios::trunc),
                                                              method_(method) {
  if (!out_) throw std::runtime_error("cannot create " + file.string());
}

ZipWriter::~ZipWriter() {
  try {
    finish();
  } catch (...) {
  }
}

void ZipWriter::add(const ArchiveEntry& entry) {
  if (finished_) throw std::runtime_error("zip already finished");
  std::string name = entry.path;
  std::string data;
  std::uint32_t unix_mode = 0;
  std::uint32_t dos_attributes = 0;
  switch (entry.type) {
    case ArchiveEntry::Type::File:
      data = entry.contents;
      unix_mode = S_IFREG | entry.mode;
      break;
    case ArchiveEntry::Type::Directory:
      if (name.empty() || name.back() != '/') name.push_back('/');
      unix_mode = S_IFDIR | entry.mode;
      dos_attributes = 0x10;
      break;
    case ArchiveEntry::Type::Symlink:
      data = entry.link_target;
      unix_mode = S_IFLNK | 0777;
      break;
    case ArchiveEntry::Type::Hardlink:
      throw std::runtime_error("zip has no hard links");
  }
  // Directories and links are stored; files use the writer's method.
  ZipMethod method = entry.type == ArchiveEntry::Type::File ? method_ : ZipMethod::Stored;
  std::string packed = compress(method, data);
  std::uint16_t flags = kUtf8Flag;
  if (method == ZipMethod::Lzma) flags |= kLzmaEndMarkerFlag;
  std::uint16_t needed = method == ZipMethod::Stored || method == ZipMethod::Deflate ? 20 : 63;

  Central c{name,
            static_cast<std::uint16_t>(method),
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))),
            static_cast<std::uint32_t>(packed.size()),
            static_cast<std::uint32_t>(data.size()),
            (unix_mode << 16) | dos_attributes,
            static_cast<std::uint32_t>(offset_),
            flags};

  std::string header;
  put32(header, 0x04034b50);
  put16(header, needed);
  put16(header, c.flags);
  put16(header, c.method);
  put16(header, kDosTime);
  put16(header, kDosDate);
  put32(header, c.crc);
  put32(header, c.compressed_size);
  put32(header, c.size);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);
  header += name;
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
  out_.write(packed.data(), static_cast<std::streamsize>(packed.size()));
  offset_ += header.size() + packed.size();
  central_.push_back(std::move(c));
}

void ZipWriter::finish() {
  if (finished_) return;
  finished_ = true;
  std::string directory;
  for (const auto& c : central_) {
    put32(directory, 0x02014b50);
    put16(directory, kMadeByUnix);
    put16(directory, c.method == 0 || c.method == 8 ? 20 : 63);
    put16(directory, c.flags);
    put16(directory, c.method);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, c.crc);
    put32(directory, c.compressed_size);
    put32(directory, c.size);
    put16(directory, static_cast<std::uint16_t>(c.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, c.external_attributes);
    put32(directory, c.offset);
    directory += c.name;
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint16_t>(central_.size()));
  put16(end, static_cast<std::uint16_t>(central_.size()));
  put32(end, static_cast<std::uint32_t>(directory.size()));
  put32(end, static_cast<std::uint32_t>(offset_));
  put16(end, 0);
  out_.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  out_.write(end.data(), static_cast<std::streamsize>(end.size()));
  out_.close();
  if (!out_) throw std::runtime_error("writing the zip failed");
}

void write_zip(const fs::path& file, const std::vector<ArchiveEntry>& entries, ZipMethod method) {
  ZipWriter writer(file, method);
  for (const auto& entry : entries) writer.add(entry);
  writer.finish();
}

void write_tar_gz(const fs::path& file, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
    std::string reason = archive_error_string(a);
    archive_write_free(a);
    throw std::runtime_error("cannot create " + file.string() + ": " + reason);
  }
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1704110400, 0);
    switch (e.type) {
      case ArchiveEntry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
        break;
      case ArchiveEntry::Type::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link_target.c_str());
        break;
      case ArchiveEntry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link_target.c_str());
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) {
      std::string reason = archive_error_string(a);
      archive_entry_free(entry);
      archive_write_free(a);
      throw std::runtime_error("tar header for " + e.path + ": " + reason);
    }
    if (e.type == ArchiveEntry::Type::File && !e.contents.empty()) {
      archive_write_data(a, e.contents.data(), e.contents.size());
    }
    archive_entry_free(entry);
  }
  if (archive_write_close(a) != ARCHIVE_OK) {
    std::string reason = archive_error_string(a);
    archive_write_free(a);
    throw std::runtime_error("closing " + file.string() + ": " + reason);
  }
  archive_write_free(a);
}

}  // namespace talven::testing
