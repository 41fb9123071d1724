// Streaming downloads with progress events, and the digest check that follows them.
#include "commands/setup/download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "utils/hash/sha256.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr const char* kTarget = "talven_lib::commands::setup";

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    subscription_ = app_.events().subscribe([this](const Event& e) {
      if (e.name != "setup-progress") return;
      std::lock_guard lock(mutex_);
      events_.push_back(e.payload);
    });
  }
  std::vector<double> fractions() {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (const auto& e : events_) {
      EXPECT_EQ(e["step"], "Downloading Go");
      EXPECT_EQ(e["current_step"], 2);
      EXPECT_EQ(e["total_steps"], 8);
      out.push_back(e["progress"].get<double>());
    }
    return out;
  }

  testing::TestApp app_;
  testing::TestHttpServer server_;
  EventHub::Subscription subscription_;
  std::mutex mutex_;
  std::vector<Json> events_;
  std::string body_ = std::string(200 * 1024, 'g') + "end";
};

TEST_F(DownloadTest, ReportsProgressChunkByChunkWhenTheSizeIsKnown) {
  server_.serve("/go.tar.gz", {.body = body_, .chunk_size = 8192, .chunk_delay = std::chrono::milliseconds(1)});
  auto dest = app_.data_dir() / "go.tar.gz";
  testing::LogCapture logs;
  auto r = download_file(app_.ctx(), server_.url("/go.tar.gz"), dest, {"Downloading Go", 2});
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(testing::read_text(dest), body_);
  auto values = fractions();
  ASSERT_GT(values.size(), 5u);
  EXPECT_EQ(values.front(), 0.0);
  EXPECT_EQ(values.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](double v) { return v > 0.0 && v < 1.0; }));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Downloading " + server_.url("/go.tar.gz") + " to " + dest.string()));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Download complete: " + dest.string()));
}

TEST_F(DownloadTest, WithoutASizeOnlyTheStartAndTheEndAreReported) {
  server_.serve("/go.tar.gz", {.body = body_, .content_length = false, .chunk_size = 8192});
  auto dest = app_.data_dir() / "go.tar.gz";
  ASSERT_TRUE(download_file(app_.ctx(), server_.url("/go.tar.gz"), dest, {"Downloading Go", 2}));
  EXPECT_EQ(testing::read_text(dest), body_);
  EXPECT_THAT(fractions(), ElementsAre(0.0, 1.0));
}

TEST_F(DownloadTest, FollowsRedirectsAndWritesErrorPagesLikeAnyBody) {
  server_.serve("/dl/go.tar.gz", {.status = 302, .headers = {{"Location", "/files/go.tar.gz"}}});
  server_.serve("/files/go.tar.gz", {.body = body_});
  auto dest = app_.data_dir() / "go.tar.gz";
  ASSERT_TRUE(download_file(app_.ctx(), server_.url("/dl/go.tar.gz"), dest, {"Downloading Go", 2}));
  EXPECT_EQ(testing::read_text(dest), body_);

  // The status is not looked at here; the digest check rejects the page afterwards.
  ASSERT_TRUE(download_file(app_.ctx(), server_.url("/missing"), dest, {"Downloading Go", 2}));
  EXPECT_EQ(testing::read_text(dest), "404 page not found\n");
  auto checked = verify_sha256(dest, hash::sha256_hex(body_), server_.url("/missing"));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), ProjectError::SetupError("Checksum mismatch for " + server_.url("/missing") + ": expected " +
                                                      hash::sha256_hex(body_) + ", got " +
                                                      hash::sha256_hex("404 page not found\n")));
}

// The size that counts is the archive's: a redirect's own little body must not make the progress jump.
TEST_F(DownloadTest, ProgressFollowsTheSizeOfTheFinalAnswer) {
  server_.serve("/dl/sized", {.status = 302, .body = "Found.\n", .headers = {{"Location", "/files/sized"}}});
  server_.serve("/files/sized", {.body = body_, .chunk_size = 8192, .chunk_delay = std::chrono::milliseconds(1)});
  server_.serve("/dl/unsized", {.status = 302, .body = "Found.\n", .headers = {{"Location", "/files/unsized"}}});
  server_.serve("/files/unsized", {.body = body_, .content_length = false, .chunk_size = 8192,
                                   .chunk_delay = std::chrono::milliseconds(1)});
  auto dest = app_.data_dir() / "go.tar.gz";

  ASSERT_TRUE(download_file(app_.ctx(), server_.url("/dl/sized"), dest, {"Downloading Go", 2}));
  auto sized = fractions();
  EXPECT_TRUE(std::any_of(sized.begin(), sized.end(), [](double v) { return v > 0.0 && v < 0.5; }))
      << "no early fraction: the redirect's size was used";
  EXPECT_TRUE(std::is_sorted(sized.begin(), sized.end()));
  EXPECT_EQ(sized.back(), 1.0);

  {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  ASSERT_TRUE(download_file(app_.ctx(), server_.url("/dl/unsized"), dest, {"Downloading Go", 2}));
  EXPECT_EQ(testing::read_text(dest), body_);
  EXPECT_THAT(fractions(), ElementsAre(0.0, 1.0));
}

TEST_F(DownloadTest, ATransferThatBreaksOffIsAStreamErrorAndLeavesThePartialFile) {
  server_.serve("/go.tar.gz", {.body = body_, .chunk_size = 8192, .cut_after = 64 * 1024});
  auto dest = app_.data_dir() / "go.tar.gz";
  testing::LogCapture logs;
  auto r = download_file(app_.ctx(), server_.url("/go.tar.gz"), dest, {"Downloading Go", 2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProjectError::Kind::NetworkError);
  EXPECT_THAT(r.error().message, StartsWith("Download stream error: "));
  EXPECT_GT(r.error().message.size(), std::string_view("Download stream error: ").size());
  EXPECT_EQ(testing::read_text(dest), body_.substr(0, 64 * 1024)) << "what arrived stays on disk";
  auto values = fractions();
  EXPECT_LT(values.back(), 1.0) << "a broken download never reports completion";
  EXPECT_FALSE(logs.contains_text("Download complete"));
}

TEST_F(DownloadTest, FailuresNameTheirStep) {
  auto dest = app_.data_dir() / "go.tar.gz";
  testing::write_text(dest, "an older download");
  auto unreachable = download_file(app_.ctx(), "http://127.0.0.1:1/go.tar.gz", dest, {"Downloading Go", 2});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, ProjectError::Kind::NetworkError);
  EXPECT_THAT(unreachable.error().message, StartsWith("Failed to download http://127.0.0.1:1/go.tar.gz: "));
  EXPECT_EQ(testing::read_text(dest), "an older download") << "nothing arrived, nothing replaced";
  EXPECT_THAT(fractions(), ElementsAre(0.0));

  server_.serve("/go.tar.gz", {.body = body_});
  auto nowhere = app_.data_dir() / "no/such/folder/go.tar.gz";
  auto uncreatable = download_file(app_.ctx(), server_.url("/go.tar.gz"), nowhere, {"Downloading Go", 2});
  ASSERT_FALSE(uncreatable);
  EXPECT_EQ(uncreatable.error(), ProjectError::IoError("Failed to create file " + nowhere.string() +
                                                       ": No such file or directory (os error 2)"));
}

// A server that stops sending (after part of the body, or before answering at all) does not keep the
// download waiting for good: below 1 KiB/s for the stall time, it is given up with a message that says so.
TEST(DownloadStall, AStalledTransferFailsWithinTheStallTime) {
  testing::TestApp app([](Settings& s) { s.download_stall_timeout = std::chrono::seconds(1); });
  testing::TestHttpServer server;
  // curl measures the speed over its last few seconds, so the part that arrives must be small enough to
  // stay below 1 KiB/s on that average: half a KiB, then silence.
  server.serve("/half.tar.gz",
               {.body = std::string(16 * 1024, 'h'), .chunk_size = 512, .chunk_delay = std::chrono::seconds(6)});
  std::promise<void> release;
  auto released = release.get_future().share();
  server.handle("/silent.tar.gz", [released](const testing::HttpRequestInfo&) {
    released.wait();
    return testing::HttpReply{.body = "late"};
  });
  for (const std::string target : {"/half.tar.gz", "/silent.tar.gz"}) {
    SCOPED_TRACE(target);
    testing::LogCapture logs;
    const std::string url = server.url(target);
    auto r = download_file(app.ctx(), url, app.data_dir() / "go.tar.gz", {"Downloading Go", 2});
    ASSERT_FALSE(r);
    const std::string message =
        "Download of " + url + " stalled: less than 1 KiB/s for 1 s. Check the network connection and run setup again.";
    EXPECT_EQ(r.error(), ProjectError::NetworkError(message));
    EXPECT_TRUE(logs.contains(kTarget, "ERROR", message));
  }
  release.set_value();
}

TEST(VerifySha256, ComparesIgnoringCaseAndSkipsAnEmptyExpectation) {
  testing::TempDir tmp;
  testing::write_text(tmp / "f", "hello");
  const std::string digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  EXPECT_EQ(hash::sha256_hex("hello"), digest);
  EXPECT_TRUE(verify_sha256(tmp / "f", digest, "u"));
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_TRUE(verify_sha256(tmp / "f", " " + upper + "\n", "u"));
  testing::LogCapture logs;
  EXPECT_TRUE(verify_sha256(tmp / "f", "", "https://example.com/ko.tar.gz"));
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "No SHA-256 digest configured for https://example.com/ko.tar.gz, not checking it"));
  auto missing = verify_sha256(tmp / "none", digest, "u");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ProjectError::Kind::IoError);
}

}  // namespace
}  // namespace talven::setup
