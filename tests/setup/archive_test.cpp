#include "commands/setup/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_archives.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::TempDir;
using testing::ZipMethod;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<ArchiveEntry> go_like_entries() {
  return {
      ArchiveEntry::directory("go"),
      ArchiveEntry::directory("go/bin"),
      ArchiveEntry::executable("go/bin/go", "#!/bin/sh\necho 'go version go1.26.0'\n"),
      ArchiveEntry::file("go/VERSION", "go1.26.0\n"),
      // No folder entry for src/runtime: extraction creates it.
      ArchiveEntry::file("go/src/runtime/proc.go", std::string(20000, 'x') + "package runtime\n"),
      ArchiveEntry::symlink("go/bin/gofmt-link", "go"),
      ArchiveEntry::symlink("go/misc/version", "../VERSION"),
  };
}

std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir));
  std::sort(out.begin(), out.end());
  return out;
}

void expect_go_like_tree(const fs::path& dest) {
  EXPECT_EQ(testing::read_text(dest / "go/bin/go"), "#!/bin/sh\necho 'go version go1.26.0'\n");
  EXPECT_EQ(testing::read_text(dest / "go/VERSION"), "go1.26.0\n");
  EXPECT_EQ(fs::file_size(dest / "go/src/runtime/proc.go"), 20000u + 16u);
  auto perms = fs::status(dest / "go/bin/go").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << "executable bit lost";
  EXPECT_TRUE(fs::is_symlink(dest / "go/bin/gofmt-link"));
  EXPECT_EQ(fs::read_symlink(dest / "go/bin/gofmt-link"), "go");
  EXPECT_EQ(testing::read_text(dest / "go/misc/version"), "go1.26.0\n");
}

class ZipMethods : public ::testing::TestWithParam<ZipMethod> {};

TEST_P(ZipMethods, ExtractsEveryEntryWithModesAndLinks) {
  TempDir tmp;
  auto zip = tmp / "go.zip";
  testing::write_zip(zip, go_like_entries(), GetParam());
  testing::LogCapture logs;
  auto r = extract_archive(zip, tmp / "tools", ArchiveFormat::Zip);
  ASSERT_TRUE(r) << r.error().message;
  expect_go_like_tree(tmp / "tools");
  EXPECT_TRUE(logs.contains("talven_lib::commands::setup", "INFO",
                            "Extracting zip " + zip.string() + " to " + (tmp / "tools").string()));
}

INSTANTIATE_TEST_SUITE_P(AllMethods, ZipMethods,
                         ::testing::Values(ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma,
                                           ZipMethod::Xz, ZipMethod::Zstd),
                         [](const auto& info) { return std::string(testing::zip_method_name(info.param)); });

TEST(ExtractTarGz, ExtractsFilesLinksAndHardLinksAndOverwrites) {
  TempDir tmp;
  auto tgz = tmp / "node.tar.gz";
  auto entries = go_like_entries();
  entries.push_back(ArchiveEntry::hardlink("go/bin/go-again", "go/bin/go"));
  testing::write_tar_gz(tgz, entries);
  // Something is already there: the archive's content wins.
  testing::write_text(tmp / "tools/go/VERSION", "stale\n");
  testing::LogCapture logs;
  auto r = extract_archive(tgz, tmp / "tools", ArchiveFormat::TarGz);
  ASSERT_TRUE(r) << r.error().message;
  expect_go_like_tree(tmp / "tools");
  EXPECT_EQ(testing::read_text(tmp / "tools/go/bin/go-again"), testing::read_text(tmp / "tools/go/bin/go"));
  EXPECT_TRUE(logs.contains("talven_lib::commands::setup", "INFO",
                            "Extracting " + tgz.string() + " to " + (tmp / "tools").string()));
}

// Each archive tries to leave the destination in its own way. Nothing may appear outside it, and the
// error names the extraction step.
struct Hostile {
  const char* name;
  std::vector<ArchiveEntry> (*entries)(const fs::path& outside);
};

const Hostile kHostile[] = {
    {"dotdot", [](const fs::path&) { return std::vector{ArchiveEntry::file("../escaped.txt", "pwned")}; }},
    {"dotdot_in_middle",
     [](const fs::path&) { return std::vector{ArchiveEntry::file("go/../../escaped.txt", "pwned")}; }},
    {"backslash_dotdot", [](const fs::path&) { return std::vector{ArchiveEntry::file("go\\..\\..\\escaped.txt", "x")}; }},
    {"absolute",
     [](const fs::path& outside) { return std::vector{ArchiveEntry::file((outside / "escaped.txt").string(), "pwned")}; }},
    {"drive_letter", [](const fs::path&) { return std::vector{ArchiveEntry::file("C:/escaped.txt", "pwned")}; }},
    {"symlink_out_then_write_through",
     [](const fs::path&) {
       return std::vector{ArchiveEntry::symlink("go/out", "../../outside"),
                          ArchiveEntry::file("go/out/escaped.txt", "pwned")};
     }},
    {"absolute_symlink",
     [](const fs::path& outside) { return std::vector{ArchiveEntry::symlink("go/out", outside.string())}; }},
    {"write_through_inner_symlink",
     [](const fs::path&) {
       return std::vector{ArchiveEntry::directory("go/sub"), ArchiveEntry::symlink("go/alias", "sub"),
                          ArchiveEntry::file("go/alias/escaped.txt", "pwned")};
     }},
    {"symlink_climbing_after_descending",
     [](const fs::path&) { return std::vector{ArchiveEntry::symlink("go/up", "x/../../..")}; }},
};

class HostileZip : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileZip, FailsAndWritesNothingOutside) {
  TempDir tmp;
  auto outside = tmp / "outside";
  fs::create_directories(outside);
  auto dest = tmp / "dest";
  auto zip = tmp / "hostile.zip";
  testing::write_zip(zip, GetParam().entries(outside), ZipMethod::Deflate);

  auto r = extract_archive(zip, dest, ArchiveFormat::Zip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProjectError::Kind::IoError);
  EXPECT_THAT(r.error().message, StartsWith("Failed to extract zip archive: "));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(tmp / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dest.parent_path().parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dest / "go/sub/escaped.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileZip, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractTarGz, RefusesHostileEntriesWithTheTarMessage) {
  TempDir tmp;
  auto outside = tmp / "outside";
  fs::create_directories(outside);
  testing::write_text(outside / "secret", "secret");
  for (const auto& entries : {std::vector{ArchiveEntry::file("../escaped.txt", "pwned")},
                              std::vector{ArchiveEntry::hardlink("go/secret", "../outside/secret")},
                              std::vector{ArchiveEntry::symlink("go/out", "../../outside"),
                                          ArchiveEntry::file("go/out/escaped.txt", "pwned")}}) {
    auto tgz = tmp / "hostile.tar.gz";
    testing::write_tar_gz(tgz, entries);
    auto r = extract_archive(tgz, tmp / "dest", ArchiveFormat::TarGz);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message, StartsWith("Failed to extract archive: "));
  }
  EXPECT_EQ(listing(outside), std::vector<fs::path>{"secret"});
  EXPECT_FALSE(fs::exists(tmp / "escaped.txt"));
}

TEST(ExtractZip, NeverWritesThroughALinkAlreadyOnDisk) {
  TempDir tmp;
  auto outside = tmp / "outside";
  fs::create_directories(outside);
  fs::create_directories(tmp / "dest/go");
  fs::create_directory_symlink(outside, tmp / "dest/go/bin");
  auto zip = tmp / "go.zip";
  testing::write_zip(zip, {ArchiveEntry::executable("go/bin/go", "#!/bin/sh\n")});
  auto r = extract_archive(zip, tmp / "dest", ArchiveFormat::Zip);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, StartsWith("Failed to extract zip archive: "));
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(ExtractZip, DestinationBehindASymlinkIsFine) {
  // AppDataDir itself may sit behind a link (a moved home folder); only links inside count.
  TempDir tmp;
  fs::create_directories(tmp / "real/tools");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  auto zip = tmp / "go.zip";
  testing::write_zip(zip, go_like_entries());
  auto r = extract_archive(zip, tmp / "link/tools", ArchiveFormat::Zip);
  ASSERT_TRUE(r) << r.error().message;
  expect_go_like_tree(tmp / "real/tools");
}

TEST(ExtractArchive, ReportsUnreadableInputWithTheStepOfTheFailure) {
  TempDir tmp;
  testing::write_text(tmp / "garbage.zip", std::string(4096, 'z'));
  testing::write_text(tmp / "garbage.tar.gz", std::string(4096, 'z'));
  // A real zip whose central directory is cut off.
  testing::write_zip(tmp / "whole.zip", go_like_entries(), ZipMethod::Stored);
  auto whole = testing::read_text(tmp / "whole.zip");
  testing::write_text(tmp / "truncated.zip", whole.substr(0, whole.size() - 40));
  // A gzip stream that stops in the middle.
  testing::write_tar_gz(tmp / "whole.tar.gz", go_like_entries());
  auto tgz = testing::read_text(tmp / "whole.tar.gz");
  testing::write_text(tmp / "truncated.tar.gz", tgz.substr(0, tgz.size() / 2));

  struct Case {
    const char* file;
    ArchiveFormat format;
    const char* prefix;
  } cases[] = {
      {"missing.zip", ArchiveFormat::Zip, "Failed to open archive: No such file or directory (os error 2)"},
      {"missing.tar.gz", ArchiveFormat::TarGz, "Failed to open archive: No such file or directory (os error 2)"},
      {"garbage.zip", ArchiveFormat::Zip, "Failed to read zip archive: "},
      {"truncated.zip", ArchiveFormat::Zip, "Failed to read zip archive: "},
      {"garbage.tar.gz", ArchiveFormat::TarGz, "Failed to extract archive: "},
      {"truncated.tar.gz", ArchiveFormat::TarGz, "Failed to extract archive: "},
  };
  for (const auto& c : cases) {
    auto r = extract_archive(tmp / c.file, tmp / "dest", c.format);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().kind, ProjectError::Kind::IoError) << c.file;
    EXPECT_THAT(r.error().message, StartsWith(c.prefix)) << c.file;
    if (std::string_view(c.prefix).ends_with(": ")) {
      EXPECT_GT(r.error().message.size(), std::string_view(c.prefix).size()) << c.file << ": no reason given";
    }
  }
}

TEST(ExtractArchive, CapsEntriesAndWrittenBytes) {
  TempDir tmp;
  auto zip = tmp / "big.zip";
  testing::write_zip(zip, {ArchiveEntry::file("a", "1"), ArchiveEntry::file("b", "2"), ArchiveEntry::file("c", "3"),
                           ArchiveEntry::file("d", std::string(50000, 'z'))});
  auto few = extract_archive(zip, tmp / "few", ArchiveFormat::Zip, {.max_entries = 2, .max_bytes = 1 << 20});
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error().message, "Failed to extract zip archive: the archive has more than 2 entries");
  EXPECT_FALSE(fs::exists(tmp / "few/c"));

  auto small = extract_archive(zip, tmp / "small", ArchiveFormat::Zip, {.max_entries = 10, .max_bytes = 1000});
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message, "Failed to extract zip archive: the archive expands to more than 1000 bytes");
  EXPECT_FALSE(fs::exists(tmp / "small/d") && fs::file_size(tmp / "small/d") > 1000);

  auto tgz = tmp / "big.tar.gz";
  testing::write_tar_gz(tgz, {ArchiveEntry::file("d", std::string(50000, 'z'))});
  auto tar_small = extract_archive(tgz, tmp / "tar", ArchiveFormat::TarGz, {.max_entries = 10, .max_bytes = 1000});
  ASSERT_FALSE(tar_small);
  EXPECT_EQ(tar_small.error().message, "Failed to extract archive: the archive expands to more than 1000 bytes");
}

// More hostile archives, in both formats: links that share an inode outside, names that collide, and
// archives that expand far beyond what they weigh. Everything lives under work/: the destination, and
// a folder beside it holding one file that must stay as it is. After each refusal nothing but those
// two exists, and the destination holds no more than the byte cap.
struct HostileCase {
  const char* name;
  ArchiveFormat format;
  std::vector<ArchiveEntry> (*entries)(const fs::path& outside);
  const char* reason;  // in the error, after the format's prefix
  ExtractLimits limits = {};
};

constexpr std::uint64_t kSmallCap = 1 << 20;
const std::string kBombData(32u << 20, '\0');  // 32 MiB of zeros: deflate packs it about 1000 to 1

const HostileCase kHostileCases[] = {
    {"hardlink_out_then_write_through", ArchiveFormat::TarGz,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::hardlink("go/secret", "../outside/secret"),
                          ArchiveEntry::file("go/secret", "pwned")};
     },
     "hard link 'go/secret' points outside the destination"},
    {"hardlink_absolute_then_write_through", ArchiveFormat::TarGz,
     [](const fs::path& outside) {
       return std::vector{ArchiveEntry::hardlink("go/secret", (outside / "secret").string()),
                          ArchiveEntry::file("go/secret", "pwned")};
     },
     "hard link 'go/secret' points outside the destination"},
    {"hardlink_through_inner_symlink", ArchiveFormat::TarGz,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::file("go/sub/f", "inside"), ArchiveEntry::symlink("go/alias", "sub"),
                          ArchiveEntry::hardlink("go/h", "go/alias/f"), ArchiveEntry::file("go/h", "pwned")};
     },
     "hard link 'go/h' points outside the destination"},
    {"duplicate_file_zip", ArchiveFormat::Zip,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::file("go/VERSION", "go1.26.0\n"), ArchiveEntry::file("go/VERSION", "evil\n")};
     },
     "entry 'go/VERSION' appears more than once"},
    {"duplicate_file_then_link_tar", ArchiveFormat::TarGz,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::file("go/bin/go", "#!/bin/sh\n"), ArchiveEntry::symlink("go/bin/go", "../VERSION")};
     },
     "entry 'go/bin/go' appears more than once"},
    {"duplicate_spelled_differently", ArchiveFormat::Zip,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::file("go/bin/go", "a"), ArchiveEntry::file("./go//bin/go", "b")};
     },
     "entry './go//bin/go' appears more than once"},
    {"case_colliding_files", ArchiveFormat::Zip,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::file("go/README", "a"), ArchiveEntry::file("go/readme", "b")};
     },
     "entry 'go/readme' has the same name as 'go/README' apart from case"},
    {"case_colliding_folder_and_link", ArchiveFormat::TarGz,
     [](const fs::path&) {
       return std::vector{ArchiveEntry::directory("go/bin"), ArchiveEntry::symlink("go/BIN", "."),
                          ArchiveEntry::file("go/BIN/go", "pwned")};
     },
     "entry 'go/BIN' has the same name as 'go/bin' apart from case"},
    {"zip_bomb", ArchiveFormat::Zip,
     [](const fs::path&) { return std::vector{ArchiveEntry::file("go/bomb", kBombData)}; },
     "the archive expands to more than 1048576 bytes", {.max_entries = 100, .max_bytes = kSmallCap}},
    {"zip_bomb_in_many_entries", ArchiveFormat::Zip,
     [](const fs::path&) {
       std::vector<ArchiveEntry> out;
       for (int i = 0; i < 8; ++i) out.push_back(ArchiveEntry::file("go/part" + std::to_string(i), kBombData.substr(0, 200'000)));
       return out;
     },
     "the archive expands to more than 1048576 bytes", {.max_entries = 100, .max_bytes = kSmallCap}},
    {"tar_bomb", ArchiveFormat::TarGz,
     [](const fs::path&) { return std::vector{ArchiveEntry::file("go/bomb", kBombData)}; },
     "the archive expands to more than 1048576 bytes", {.max_entries = 100, .max_bytes = kSmallCap}},
    {"entry_larger_than_the_cap", ArchiveFormat::Zip,
     [](const fs::path&) {
       std::string data(kSmallCap + 1, 'a');
       for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
       return std::vector{ArchiveEntry::file("go/small", "ok"), ArchiveEntry::file("go/big", data)};
     },
     "the archive expands to more than 1048576 bytes", {.max_entries = 100, .max_bytes = kSmallCap}},
    {"non_utf8_name_zip", ArchiveFormat::Zip,
     [](const fs::path&) { return std::vector{ArchiveEntry::file("go/\xff\xfe.txt", "x")}; },
     "an entry name is not valid UTF-8"},
    {"non_utf8_link_target", ArchiveFormat::Zip,
     [](const fs::path&) { return std::vector{ArchiveEntry::symlink("go/link", "\xc3\x28")}; },
     "link 'go/link' has a target that is not valid UTF-8"},
};

std::uint64_t bytes_under(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && !it->is_symlink()) total += it->file_size();
  }
  return total;
}

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, IsRefusedClearlyAndNothingLandsOutside) {
  const HostileCase& c = GetParam();
  TempDir tmp;
  const fs::path work = tmp / "work";
  const fs::path outside = work / "outside";
  const fs::path dest = work / "dest";
  testing::write_text(outside / "secret", "secret");
  const fs::path archive = tmp / "archives" / (c.format == ArchiveFormat::Zip ? "hostile.zip" : "hostile.tar.gz");
  fs::create_directories(archive.parent_path());
  if (c.format == ArchiveFormat::Zip) {
    testing::write_zip(archive, c.entries(outside), ZipMethod::Deflate);
  } else {
    testing::write_tar_gz(archive, c.entries(outside));
  }

  auto r = extract_archive(archive, dest, c.format, c.limits);
  ASSERT_FALSE(r) << "extracted: " << ::testing::PrintToString(listing(dest));
  EXPECT_EQ(r.error().kind, ProjectError::Kind::IoError);
  const std::string prefix =
      c.format == ArchiveFormat::Zip ? "Failed to extract zip archive: " : "Failed to extract archive: ";
  EXPECT_EQ(r.error().message, prefix + c.reason);

  // Outside the destination: exactly what was there before, byte for byte.
  std::vector<fs::path> around;
  for (auto& e : fs::recursive_directory_iterator(tmp.path())) {
    auto rel = fs::relative(e.path(), tmp.path());
    if (*rel.begin() == "work" && rel.string().starts_with("work/dest")) continue;
    around.push_back(rel);
  }
  std::sort(around.begin(), around.end());
  EXPECT_EQ(around, (std::vector<fs::path>{"archives", archive.lexically_relative(tmp.path()), "work", "work/outside",
                                           "work/outside/secret"}));
  EXPECT_EQ(testing::read_text(outside / "secret"), "secret");
  EXPECT_LE(bytes_under(dest), c.limits.max_bytes);
  // The figure scripts/hostile-archives.sh adds up: bytes in files beside the destination, beyond the
  // one that was there before (archives/ holds only the archive, as checked above).
  const std::uint64_t beside = bytes_under(work) - bytes_under(dest) - std::string("secret").size();
  std::printf("%s: bytes written outside the destination: %llu\n", c.name, static_cast<unsigned long long>(beside));
  EXPECT_EQ(beside, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileArchive, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryPaths, ContainmentRules) {
  struct Case {
    const char* path;
    bool contained;
  } cases[] = {
      {"go/bin/go", true},       {"./go/bin/go", true},   {"go//bin/", true},   {"a..b/c", true},
      {"..", false},             {"../x", false},         {"go/../../x", false}, {"go/..", false},
      {"/etc/passwd", false},    {"\\x", false},          {"C:/x", false},       {"c:x", false},
      {"go\\..\\..\\x", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_contained_entry_path(c.path), c.contained) << c.path;
}

TEST(EntryPaths, LinkTargetRules) {
  struct Case {
    const char* entry;
    const char* target;
    bool contained;
  } cases[] = {
      {"node-v20/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js", true},
      {"go/bin/link", "go", true},
      {"go/bin/link", "../..", true},  // the destination itself
      {"go/bin/link", "../../..", false},
      {"link", "..", false},
      {"go/link", "/etc", false},
      {"go/link", "sub/../../..", false},
      {"go/link", "sub/..", false},  // ".." after descending could climb back through another link
      {"go/link", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_contained_link_target(c.entry, c.target), c.contained) << c.entry << " -> " << c.target;
  }
}

}  // namespace
}  // namespace talven::setup
