// DirWatch on real folders: changes anywhere below the root are reported relative to it, folders made
// after the start are watched too, skipped folders report nothing.
#include "utils/platform/dir_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/temp_dir.hpp"

namespace talven::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_text;

// Collects reported paths until `wanted` is among them or the deadline passes.
std::vector<fs::path> collect_until(DirWatch& watch, const fs::path& wanted, std::chrono::seconds deadline = 20s) {
  std::vector<fs::path> seen;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::find(seen.begin(), seen.end(), wanted) == seen.end() && std::chrono::steady_clock::now() < until) {
    auto changed = watch.wait(1s);
    if (!changed) break;
    seen.insert(seen.end(), changed->begin(), changed->end());
  }
  return seen;
}

bool contains(const std::vector<fs::path>& seen, const fs::path& p) {
  return std::find(seen.begin(), seen.end(), p) != seen.end();
}

TEST(DirWatch, ReportsChangesBelowTheRootButNotInSkippedFolders) {
  TempDir root;
  fs::create_directories(root / "skipped");
  fs::create_directories(root / "web");
  auto watch = DirWatch::open(root.path(), [](const fs::path& rel) { return rel == "skipped"; });
  ASSERT_TRUE(watch.has_value()) << watch.error();

  write_text(root / "web" / "page.html", "<p>");
  EXPECT_TRUE(contains(collect_until(**watch, "web/page.html"), "web/page.html"));

  // A skipped folder's change comes before a watched one; events arrive in order, so had it been
  // reported it would be among what was collected by then.
  write_text(root / "skipped" / "ignored.go", "package x");
  write_text(root / "marker.go", "package x");
  auto seen = collect_until(**watch, "marker.go");
  EXPECT_TRUE(contains(seen, "marker.go"));
  EXPECT_FALSE(contains(seen, "skipped/ignored.go"));

  // A folder made after the start, with content written straight away and later.
  fs::create_directories(root / "new" / "deeper");
  write_text(root / "new" / "deeper" / "early.go", "package x");
  EXPECT_TRUE(contains(collect_until(**watch, "new/deeper/early.go"), "new/deeper/early.go"));
  write_text(root / "new" / "deeper" / "late.go", "package x");
  EXPECT_TRUE(contains(collect_until(**watch, "new/deeper/late.go"), "new/deeper/late.go"));

  // A rename into place (how editors save) and a removal.
  write_text(root / "draft.tmp", "x");
  fs::rename(root / "draft.tmp", root / "saved.go");
  EXPECT_TRUE(contains(collect_until(**watch, "saved.go"), "saved.go"));
  fs::remove(root / "saved.go");
  EXPECT_TRUE(contains(collect_until(**watch, "saved.go"), "saved.go"));
}

TEST(DirWatch, WakeAndTimeoutEndAWaitWithNothing) {
  TempDir root;
  auto watch = DirWatch::open(root.path(), [](const fs::path&) { return false; });
  ASSERT_TRUE(watch.has_value()) << watch.error();
  auto quiet = (*watch)->wait(10ms);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->empty());

  std::thread waker([&] { (*watch)->wake(); });
  auto woken = (*watch)->wait(std::nullopt);  // returns because of the wake, however the threads interleave
  waker.join();
  ASSERT_TRUE(woken.has_value());
  EXPECT_TRUE(woken->empty());
}

TEST(DirWatch, AMissingRootIsAnError) {
  TempDir root;
  auto watch = DirWatch::open(root / "missing", [](const fs::path&) { return false; });
  ASSERT_FALSE(watch.has_value());
  EXPECT_NE(watch.error().find("No such file or directory"), std::string::npos) << watch.error();
}

}  // namespace
}  // namespace talven::platform
