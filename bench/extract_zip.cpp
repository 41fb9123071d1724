// Extraction of a zip shaped like the Go distribution (about 15 000 entries, 70 MB compressed, most of
// it source text, a few large binaries) with the toolchain extractor, against bsdtar and unzip on the
// same file in the same run. Prints the median of several rounds for each and the ratios.
//
//   bench_extract_zip [rounds]              (default 5)
//   bench_extract_zip --write ZIP           only build the archive (for profiling)
//   bench_extract_zip --extract ZIP DEST    only run the extractor once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "commands/setup/archive.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_archives.hpp"

using namespace talven;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Source-like text: words from a fixed vocabulary in lines of varying length, which deflates about as
// well as Go's own sources do.
std::string source_text(std::mt19937_64& rng, std::size_t bytes) {
  static const std::vector<std::string> kWords = [] {
    std::vector<std::string> words = {"func", "return", "if", "err", "nil", "package", "import", "type", "struct",
                                      "var", "for", "range", "else", "switch", "case", "defer", "go", "chan",
                                      "map", "string", "int", "byte", "len", "make", "append", ":=", "{", "}",
                                      "(", ")", "//", "interface", "const", "break", "continue", "select"};
    std::mt19937_64 g(7);
    const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 300; ++i) {
      std::string w;
      auto n = 3 + g() % 9;
      for (std::size_t k = 0; k < n; ++k) w.push_back(letters[g() % 52]);
      words.push_back(w);
    }
    return words;
  }();
  std::string out;
  out.reserve(bytes + 64);
  while (out.size() < bytes) {
    out.append(std::string(rng() % 4, '\t'));
    auto n = 2 + rng() % 10;
    for (std::size_t i = 0; i < n; ++i) {
      out += kWords[rng() % kWords.size()];
      out.push_back(' ');
    }
    out.push_back('\n');
  }
  out.resize(bytes);
  return out;
}

// Executable-like bytes: runs of noise between runs of repeated patterns, roughly halving under deflate.
std::string binary_blob(std::mt19937_64& rng, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) {
    auto run = 256 + rng() % 4096;
    if (rng() % 2 == 0) {
      for (std::size_t i = 0; i < run; ++i) out.push_back(static_cast<char>(rng() & 0xff));
    } else {
      char c = static_cast<char>(rng() & 0xff);
      out.append(run, c);
    }
  }
  out.resize(bytes);
  return out;
}

struct Shape {
  std::size_t entries = 0;
  std::uint64_t uncompressed = 0;
};

Shape write_go_like_zip(const fs::path& file) {
  std::mt19937_64 rng(42);
  testing::ZipWriter zip(file, testing::ZipMethod::Deflate);
  Shape shape;
  auto add = [&](testing::ArchiveEntry e) {
    shape.uncompressed += e.contents.size();
    ++shape.entries;
    zip.add(e);
  };
  add(testing::ArchiveEntry::directory("go"));
  add(testing::ArchiveEntry::directory("go/bin"));
  add(testing::ArchiveEntry::executable("go/bin/go", binary_blob(rng, 12 << 20)));
  add(testing::ArchiveEntry::executable("go/bin/gofmt", binary_blob(rng, 3 << 20)));
  for (int i = 0; i < 25; ++i) {
    add(testing::ArchiveEntry::executable("go/pkg/tool/linux_amd64/tool" + std::to_string(i),
                                          binary_blob(rng, 1 << 20)));
  }
  constexpr int kPackages = 700;
  constexpr int kFilesPerPackage = 21;
  for (int p = 0; p < kPackages; ++p) {
    std::string dir = "go/src/pkg" + std::to_string(p / 50) + "/sub" + std::to_string(p);
    add(testing::ArchiveEntry::directory(dir));
    for (int f = 0; f < kFilesPerPackage; ++f) {
      // Most sources are small; a few are large.
      std::size_t size = (rng() % 12 == 0) ? 20000 + rng() % 50000 : 600 + rng() % 8000;
      add(testing::ArchiveEntry::file(dir + "/file" + std::to_string(f) + ".go", source_text(rng, size)));
    }
  }
  zip.finish();
  return shape;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") {
    write_go_like_zip(argv[2]);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--extract") {
    auto r = setup::extract_archive(argv[2], argv[3], setup::ArchiveFormat::Zip);
    if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return r ? 0 : 1;
  }
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::TempDir tmp("talven-bench-zip");
  auto zip = tmp / "go.zip";
  auto t0 = Clock::now();
  Shape shape = write_go_like_zip(zip);
  std::printf("archive: %zu entries, %.1f MB compressed, %.1f MB uncompressed (built in %.1fs)\n", shape.entries,
              static_cast<double>(fs::file_size(zip)) / 1e6, static_cast<double>(shape.uncompressed) / 1e6,
              seconds_since(t0));

  std::vector<double> ours, bsdtar, unzip;
  for (int round = 0; round < rounds; ++round) {
    auto dest = tmp / ("out" + std::to_string(round));

    fs::remove_all(dest);
    t0 = Clock::now();
    auto r = setup::extract_archive(zip, dest / "talven", setup::ArchiveFormat::Zip);
    ours.push_back(seconds_since(t0));
    if (!r) {
      std::fprintf(stderr, "extract_archive failed: %s\n", r.error().message.c_str());
      return 1;
    }

    fs::create_directories(dest / "bsdtar");
    t0 = Clock::now();
    auto b = testing::run_program({"/usr/bin/bsdtar", "-xf", zip.string(), "-C", (dest / "bsdtar").string()}, {},
                                  std::chrono::minutes(5));
    bsdtar.push_back(seconds_since(t0));
    if (b.exit_code != 0) {
      std::fprintf(stderr, "bsdtar failed: %s\n", b.output.c_str());
      return 1;
    }

    t0 = Clock::now();
    auto u = testing::run_program({"/usr/bin/unzip", "-q", "-o", zip.string(), "-d", (dest / "unzip").string()}, {},
                                  std::chrono::minutes(5));
    unzip.push_back(seconds_since(t0));
    if (u.exit_code != 0) {
      std::fprintf(stderr, "unzip failed: %s\n", u.output.c_str());
      return 1;
    }
    fs::remove_all(dest);
  }

  double m_ours = median(ours), m_bsdtar = median(bsdtar), m_unzip = median(unzip);
  std::printf("%-16s median %.3fs over %d rounds\n", "extract_archive", m_ours, rounds);
  std::printf("%-16s median %.3fs\n", "bsdtar -xf", m_bsdtar);
  std::printf("%-16s median %.3fs\n", "unzip -q -o", m_unzip);
  std::printf("ratio extract_archive / bsdtar = %.2f\n", m_ours / m_bsdtar);
  std::printf("ratio extract_archive / unzip  = %.2f\n", m_ours / m_unzip);
  return 0;
}
