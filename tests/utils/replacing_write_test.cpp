#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace talven
