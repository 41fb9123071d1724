#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "types/json.hpp"
#include "utils/files/write.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;

// Eight writers replace one file at the same time, with no lock of their own, while a reader reads it
// all along: every read is one whole document, every write succeeds, and no temporary file is left.
TEST(ReplacingWrite, ConcurrentWritersNeverMixTheirContent) {
  testing::TempDir dir;
  const fs::path file = dir / "state.json";
  ASSERT_TRUE(files::write_replacing(file, dump_compact(Json{{"writer", -1}, {"pad", ""}})).has_value());

  std::atomic<bool> stop{false};
  std::atomic<int> unreadable{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      auto text = files::read_all(file);
      if (!text || !parse_json(*text)) ++unreadable;
      ++reads;
    }
  });
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      // Sizes differ per writer, so a mix of two documents cannot parse by chance.
      const Json doc{{"writer", w}, {"pad", std::string(1000 + 37'000 * w, static_cast<char>('a' + w))}};
      for (int i = 0; i < 25; ++i) {
        if (!files::write_replacing(file, dump_compact(doc))) ++failed;
      }
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(unreadable, 0) << "of " << reads << " reads";
  auto last = parse_json(testing::read_text(file));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ((*last)["pad"].get<std::string>().size(), 1000u + 37'000u * (*last)["writer"].get<unsigned>());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});
}

TEST(ReplacingWrite, OwnerOnlyFromTheFirstByteAndAFailedRenameLeavesNothing) {
  testing::TempDir dir;
  ASSERT_TRUE(files::write_replacing(dir / "secret.json", "{}", {.owner_only = true}).has_value());
  EXPECT_EQ(fs::status(dir / "secret.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The target's name is taken by a folder that is not empty: the rename fails, the temporary file goes.
  fs::create_directories(dir / "taken" / "inside");
  auto failed = files::write_replacing(dir / "taken", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().step, files::ReplaceError::Step::Rename);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // secret.json and taken
}

// What an interrupted write left is removed once old; a write in progress (a fresh temporary file), the
// user's own "*.tmp" files, folders and links with that name shape are left alone.
TEST(ReplacingWrite, StaleTemporariesOfInterruptedWritesAreRemoved) {
  testing::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  auto make = [&](const std::string& name, std::chrono::minutes age) {
    testing::write_text(dir / name, "x");
    fs::last_write_time(dir / name, now - age);
  };
  make("preferences.json.0123456789abcdef.tmp", std::chrono::minutes(90));     // stale: removed
  make("a.0123456789abcdef.tmp", std::chrono::minutes(90));                    // stale: removed
  make("preferences.json.fedcba9876543210.tmp", std::chrono::minutes(0));      // in progress
  make("notes.tmp", std::chrono::minutes(90));                                 // not ours
  make("preferences.json.0123456789ABCDEF.tmp", std::chrono::minutes(90));     // not ours: upper case
  make("preferences.json.0123456789abcde.tmp", std::chrono::minutes(90));      // not ours: 15 digits
  make("preferences.json", std::chrono::minutes(90));
  fs::create_directory(dir / "x.0123456789abcdef.tmp");
  fs::create_symlink(dir / "preferences.json", dir / "y.0123456789abcdef.tmp");

  EXPECT_EQ(files::remove_stale_temporaries(dir.path(), now - std::chrono::minutes(1)), 2u);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"preferences.json.fedcba9876543210.tmp", "notes.tmp",
                                          "preferences.json.0123456789ABCDEF.tmp",
                                          "preferences.json.0123456789abcde.tmp", "preferences.json",
                                          "x.0123456789abcdef.tmp", "y.0123456789abcdef.tmp"}));
  EXPECT_TRUE(fs::exists(dir / "preferences.json"));  // the link's target is untouched
  EXPECT_EQ(files::remove_stale_temporaries(dir / "missing", now), 0u);
}

}  // namespace
}  // namespace talven
