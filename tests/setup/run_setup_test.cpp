// run_setup end to end: archives built here and served by a loopback server, fake installers and a fake
// npm, real child processes, the real status file.
#include "commands/setup/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "commands/setup/status.hpp"
#include "support/fake_toolchain.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "support/test_archives.hpp"
#include "support/temp_dir.hpp"
#include "utils/files/write.hpp"
#include "utils/hash/sha256.hpp"
#include "utils/platform/toolchain_archives.hpp"

namespace talven::setup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kTarget = "talven_lib::commands::setup";

struct Progress {
  std::string step;
  double progress;
  std::uint32_t current_step;
  bool operator==(const Progress&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Progress& p) {
  return os << "{" << p.step << ", " << p.progress << ", step " << p.current_step << "}";
}

// The whole backend with setup pointed at the fake vendors. Records every "setup-progress" event and,
// at each, which tools the status file listed at that moment.
class SetupHarness {
 public:
  explicit SetupHarness(const std::function<void(Settings&)>& extra = {})
      : app_([&](Settings& s) {
          toolchain_.configure(s);
          if (extra) extra(s);
        }) {
    subscription_ = app_.events().subscribe([this](const Event& e) {
      if (e.name != "setup-progress") return;
      std::lock_guard lock(mutex_);
      payloads_.push_back(e.payload);
      status_at_event_.push_back(status_keys());
    });
  }

  testing::FakeToolchain& toolchain() { return toolchain_; }
  testing::TestApp& app() { return app_; }
  AppContext& ctx() { return app_.ctx(); }
  fs::path tools() const { return app_.data_dir() / "tools"; }

  std::vector<std::string> status_keys() const {
    std::vector<std::string> keys;
    auto text = files::read_all(tools() / "setup-status.json");
    if (!text) return keys;
    auto json = parse_json(*text);
    if (!json || !json->is_object()) return keys;
    for (const auto& [key, value] : json->items()) keys.push_back(key);
    return keys;
  }

  std::vector<Json> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  std::vector<std::vector<std::string>> status_at_event() const {
    std::lock_guard lock(mutex_);
    return status_at_event_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    payloads_.clear();
    status_at_event_.clear();
  }

  // The events with the fractions in the middle of downloads left out. A download whose last chunk
  // completes it reports 1.0 twice (after that chunk, then at the end of the body): counted once.
  std::vector<Progress> milestones() const {
    std::vector<Progress> out;
    for (const auto& p : payloads()) {
      double v = p["progress"].get<double>();
      if (v > 0.0 && v < 1.0) continue;
      Progress next{p["step"].get<std::string>(), v, p["current_step"].get<std::uint32_t>()};
      if (!out.empty() && out.back() == next && next.step.starts_with("Downloading")) continue;
      out.push_back(std::move(next));
    }
    return out;
  }

 private:
  testing::FakeToolchain toolchain_;
  testing::TestApp app_;
  EventHub::Subscription subscription_;
  mutable std::mutex mutex_;
  std::vector<Json> payloads_;
  std::vector<std::vector<std::string>> status_at_event_;
};

const std::vector<Progress> kFullRun = {
    {"Creating directories", 0, 1},   {"Creating directories", 1, 1},   {"Downloading Go", 0, 2},
    {"Downloading Go", 1, 2},         {"Extracting Go", 1, 2},          {"Downloading Node.js", 0, 3},
    {"Downloading Node.js", 1, 3},    {"Extracting Node.js", 1, 3},     {"Installing Codex CLI", 0, 4},
    {"Installing Codex CLI", 1, 4},   {"Installing Gemini CLI", 0, 5},  {"Installing Gemini CLI", 1, 5},
    {"Installing flyctl", 0, 6},      {"Installing flyctl", 1, 6},      {"Downloading ko", 0, 7},
    {"Downloading ko", 1, 7},         {"Extracting ko", 1, 7},          {"Installing Claude Code", 0, 8},
    {"Installing Claude Code", 1, 8},
};

const std::vector<Progress> kAllVerified = {
    {"Creating directories", 0, 1},      {"Creating directories", 1, 1},     {"Go already installed", 1, 2},
    {"Node.js already installed", 1, 3}, {"Codex already installed", 1, 4},  {"Gemini already installed", 1, 5},
    {"flyctl already installed", 1, 6},  {"ko already installed", 1, 7},     {"Claude Code already installed", 1, 8},
};

const std::vector<std::string> kKeys = {"go", "node", "codex", "gemini", "flyctl", "ko", "claude"};

// The tool runs of a full setup, installers without their script paths.
std::vector<std::string> without_script_paths(std::vector<std::string> calls) {
  for (auto& c : calls) {
    if (c.starts_with("claude-installer ")) c = "claude-installer";
    if (c.starts_with("flyctl-installer ")) c = "flyctl-installer";
  }
  return calls;
}

const std::vector<std::string> kFullRunCalls = {
    "go version",      "node --version",   "npm install -g @openai/codex", "codex --version",
    "npm install -g @google/gemini-cli",   "gemini --version",             "flyctl-installer",
    "flyctl version",  "ko version",       "claude-installer",             "claude --version",
};

TEST(RunSetup, FullRunFromEmptyThenASecondRunThatDoesNothing) {
  SetupHarness h;
  testing::LogCapture logs;
  auto r = run_setup(h.ctx());
  ASSERT_TRUE(r) << describe(r.error());

  // Every step in order, each download from 0 through fractions to 1.0.
  EXPECT_THAT(h.milestones(), ElementsAreArray(kFullRun));
  auto payloads = h.payloads();
  EXPECT_EQ(dump_compact(payloads.front()),
            R"({"step":"Creating directories","progress":0.0,"total_steps":8,"current_step":1})");
  for (const auto& p : payloads) EXPECT_EQ(p["total_steps"], 8);
  for (std::string label : {"Downloading Go", "Downloading Node.js", "Downloading ko"}) {
    std::vector<double> values;
    for (const auto& p : payloads) {
      if (p["step"] == label) values.push_back(p["progress"].get<double>());
    }
    EXPECT_GT(values.size(), 3u) << label << ": no progress during the download";
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << label;
  }

  // The status file grows by one key per step: at the first event of step N it lists steps 2..N-1.
  auto statuses = h.status_at_event();
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    auto step = payloads[i]["current_step"].get<std::size_t>();
    std::vector<std::string> expected(kKeys.begin(), kKeys.begin() + (step >= 2 ? step - 2 : 0));
    if (i > 0 && payloads[i - 1]["current_step"] == payloads[i]["current_step"]) continue;
    EXPECT_EQ(statuses[i], expected) << "at the start of step " << step;
  }
  EXPECT_EQ(h.status_keys(), kKeys);
  EXPECT_EQ(testing::read_text(h.tools() / "setup-status.json").substr(0, 15), "{\n  \"go\": true,");

  EXPECT_EQ(without_script_paths(h.toolchain().calls()), kFullRunCalls);
  EXPECT_TRUE(fs::exists(h.tools() / "node/bin/node"));
  EXPECT_TRUE(fs::exists(h.tools() / "node/lib/node_modules/npm/bin/npm-cli.js"));
  EXPECT_FALSE(fs::exists(h.tools() / std::string(platform::kNodeArchiveFolder)));
  EXPECT_TRUE(fs::exists(h.tools() / "gopath"));
  EXPECT_TRUE(fs::exists(h.tools() / "ko/ko"));
  EXPECT_TRUE(fs::exists(h.tools() / std::string(platform::kGoArchive.saved_as))) << "archives stay";
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Setup status: marked 'go' as installed"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "[SETUP OK] Go: go version go1.26.0 linux/amd64"));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Toolchain setup complete — all tools verified"));
  EXPECT_EQ(check_setup(h.ctx()), true);

  // Again: every tool is recorded, so nothing runs and nothing is fetched.
  h.clear_events();
  h.toolchain().clear_calls();
  auto requests = h.toolchain().server().requests().size();
  ASSERT_TRUE(run_setup(h.ctx()));
  EXPECT_THAT(h.milestones(), ElementsAreArray(kAllVerified));
  EXPECT_EQ(h.payloads().size(), kAllVerified.size());
  EXPECT_THAT(h.toolchain().calls(), IsEmpty());
  EXPECT_EQ(h.toolchain().server().requests().size(), requests);
  for (std::string name : {"Go", "Node.js", "Codex", "Gemini", "flyctl", "ko", "Claude Code"}) {
    EXPECT_TRUE(logs.contains(kTarget, "INFO", name + " already verified, skipping")) << name;
  }
}

TEST(RunSetup, ResumesAtTheStepThatFailed) {
  SetupHarness h;
  h.toolchain().fail_npm("gemini", 1, "npm ERR! code E404\nnpm ERR! 404 Not Found - @google/gemini-cli\n");
  auto first = run_setup(h.ctx());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ProjectError::ProcessError("npm install @google/gemini-cli failed: npm ERR! code E404\n"
                                                      "npm ERR! 404 Not Found - @google/gemini-cli"));
  EXPECT_EQ(h.status_keys(), (std::vector<std::string>{"go", "node", "codex"}));
  // No event announces the failure: the last one is the start of the failed step.
  EXPECT_EQ(h.milestones().back(), (Progress{"Installing Gemini CLI", 0, 5}));
  EXPECT_EQ(check_setup(h.ctx()), false);

  h.clear_events();
  h.toolchain().clear_calls();
  ASSERT_TRUE(run_setup(h.ctx()));
  auto milestones = h.milestones();
  ASSERT_GE(milestones.size(), 5u);
  EXPECT_THAT(std::vector(milestones.begin(), milestones.begin() + 5),
              ElementsAre(Progress{"Creating directories", 0, 1}, Progress{"Creating directories", 1, 1},
                          Progress{"Go already installed", 1, 2}, Progress{"Node.js already installed", 1, 3},
                          Progress{"Codex already installed", 1, 4}));
  EXPECT_EQ(without_script_paths(h.toolchain().calls()),
            std::vector<std::string>(kFullRunCalls.begin() + 4, kFullRunCalls.end()));
  EXPECT_EQ(h.toolchain().server().request_count(testing::FakeToolchain::go_target()), 1u);
  EXPECT_EQ(h.toolchain().server().request_count(testing::FakeToolchain::node_target()), 1u);
  EXPECT_EQ(check_setup(h.ctx()), true);
}

// A page reloaded during setup calls run_setup again: the second call starts nothing and follows the
// running setup to its end, answering with its outcome (here the stalled Go download's failure), never
// with a "finished" of its own.
TEST(RunSetup, ASecondCallFollowsTheRunningSetupToItsOutcome) {
  SetupHarness h([](Settings& s) { s.download_stall_timeout = std::chrono::seconds(3); });
  // The Go download never answers: the first run gives up on it after the stall time.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> arrived;
  std::once_flag once;
  h.toolchain().server().handle(testing::FakeToolchain::go_target(), [&, released](const testing::HttpRequestInfo&) {
    std::call_once(once, [&] { arrived.set_value(); });
    released.wait();
    return testing::HttpReply{};
  });

  testing::LogCapture logs;
  auto page = h.app().connect();
  auto reloaded = h.app().connect();
  auto first = page->send_call("run_setup");
  ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto second = reloaded->send_call("run_setup");
  auto first_reply = page->wait_reply(first, std::chrono::seconds(120));
  auto second_reply = reloaded->wait_reply(second, std::chrono::seconds(120));
  release.set_value();
  ASSERT_TRUE(first_reply && second_reply);
  ASSERT_TRUE(first_reply->contains("error")) << dump_compact(*first_reply);
  EXPECT_EQ((*first_reply)["error"]["type"], "NetworkError");
  EXPECT_THAT((*first_reply)["error"]["message"].get<std::string>(), HasSubstr("stalled: less than 1 KiB/s for 3 s"));
  EXPECT_EQ(*second_reply, (Json{{"id", second}, {"error", (*first_reply)["error"]}}));
  EXPECT_TRUE(logs.contains(kTarget, "WARN", "run_setup: already running, following the running setup to its end"));
  // The page that came back saw the running setup's progress.
  EXPECT_TRUE(reloaded->wait_event("setup-progress", std::chrono::seconds(10),
                                   [](const Json& p) { return p["step"] == "Downloading Go"; }).has_value());
  EXPECT_EQ(h.toolchain().server().request_count(testing::FakeToolchain::go_target()), 1u);
}

TEST(RunSetup, ClearSetupForgetsVerificationButKeepsTheTools) {
  SetupHarness h;
  auto client = h.app().connect();
  EXPECT_EQ(client->call_ok("check_setup"), false);
  EXPECT_EQ(client->call_ok("get_tools_dir"), h.tools().string());
  EXPECT_EQ(client->call_ok("clear_setup"), nullptr) << "clearing nothing is fine";
  ASSERT_EQ(client->call_ok("run_setup", Json::object(), std::chrono::seconds(120)), nullptr);
  EXPECT_EQ(client->call_ok("check_setup"), true);

  testing::LogCapture logs;
  EXPECT_EQ(client->call_ok("clear_setup"), nullptr);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Setup state cleared"));
  EXPECT_EQ(client->call_ok("check_setup"), false);
  EXPECT_FALSE(fs::exists(h.tools() / "setup-status.json"));
  EXPECT_TRUE(fs::exists(h.tools() / "go/bin/go"));

  // The next run checks the tools on disk again and downloads nothing.
  h.toolchain().clear_calls();
  auto requests = h.toolchain().server().requests().size();
  ASSERT_EQ(client->call_ok("run_setup", Json::object(), std::chrono::seconds(120)), nullptr);
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Go binary exists, verifying..."));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "Node.js binary exists, verifying..."));
  EXPECT_TRUE(logs.contains(kTarget, "INFO", "ko binary exists, verifying..."));
  EXPECT_TRUE(logs.contains_text("flyctl already installed at "));
  auto new_requests = h.toolchain().server().requests();
  ASSERT_EQ(new_requests.size(), requests + 1) << "only the Claude Code installer is fetched";
  EXPECT_EQ(new_requests.back().target, testing::FakeToolchain::kClaudeInstallerTarget);
  EXPECT_EQ(without_script_paths(h.toolchain().calls()),
            (std::vector<std::string>{"go version", "node --version", "npm install -g @openai/codex", "codex --version",
                                      "npm install -g @google/gemini-cli", "gemini --version", "flyctl version",
                                      "ko version", "claude-installer", "claude --version"}));
  EXPECT_EQ(client->call_ok("check_setup"), true);
}

TEST(RunSetup, OnlyTheMissingToolIsInstalled) {
  SetupHarness h;
  testing::write_text(h.tools() / "setup-status.json",
                      R"({"go": true, "node": true, "codex": true, "gemini": true, "flyctl": true, "ko": true})");
  ASSERT_TRUE(check_setup(h.ctx()));
  EXPECT_EQ(check_setup(h.ctx()), false);
  ASSERT_TRUE(run_setup(h.ctx()));
  EXPECT_EQ(without_script_paths(h.toolchain().calls()), (std::vector<std::string>{"claude-installer", "claude --version"}));
  auto milestones = h.milestones();
  EXPECT_EQ(milestones.back(), (Progress{"Installing Claude Code", 1, 8}));
  EXPECT_EQ(milestones.size(), 2u + 6u + 2u);
  EXPECT_EQ(check_setup(h.ctx()), true);
}

TEST(RunSetup, StatusFilesThatAreNotObjectsOfBooleansCountAsEmpty) {
  SetupHarness h;
  for (std::string text : {"", "not json", "[]", R"({"go": "yes", "node": true})", R"({"go": true,)"}) {
    testing::write_text(h.tools() / "setup-status.json", text);
    EXPECT_EQ(check_setup(h.ctx()), false) << text;
    EXPECT_TRUE(SetupStatus::read(h.tools()).members().empty()) << text;
  }
  testing::write_text(h.tools() / "setup-status.json",
                      R"({"go": true, "node": true, "codex": true, "gemini": true, "flyctl": true, "ko": true,
                          "claude": false})");
  EXPECT_EQ(check_setup(h.ctx()), false) << "false counts as not verified";
}

// A download that is not the vendor's archive is never unpacked.
TEST(RunSetup, ArchivesThatFailTheDigestAreNotExtracted) {
  struct Case {
    const char* name;
    std::function<void(SetupHarness&)> arrange;
  } cases[] = {
      {"digest mismatch", [](SetupHarness& h) {
         h.toolchain().server().serve(testing::FakeToolchain::go_target(), {.body = "a different archive"});
       }},
      {"404 page", [](SetupHarness& h) { h.toolchain().server().remove(testing::FakeToolchain::go_target()); }},
  };
  for (const auto& c : cases) {
    SetupHarness h;
    c.arrange(h);
    auto r = run_setup(h.ctx());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ProjectError::Kind::SetupError) << c.name;
    EXPECT_THAT(r.error().message,
                StartsWith("Checksum mismatch for " + h.toolchain().server().url(testing::FakeToolchain::go_target()) +
                           ": expected " + h.toolchain().go_sha256() + ", got "))
        << c.name;
    EXPECT_TRUE(fs::is_empty(h.tools() / "go")) << c.name;
    EXPECT_TRUE(fs::exists(h.tools() / std::string(platform::kGoArchive.saved_as))) << c.name << ": the download stays";
    EXPECT_EQ(h.milestones().back(), (Progress{"Downloading Go", 1, 2})) << c.name;
    EXPECT_THAT(h.toolchain().calls(), IsEmpty()) << c.name;
    EXPECT_THAT(h.status_keys(), IsEmpty()) << c.name;
  }
}

// An archive whose extraction fails half-way (its Go command is unpacked, then an entry climbs out of
// the destination): nothing of it reaches ToolsDir/go, so the next run does not take the half tree for an
// installed Go, and no staging folder is left behind.
TEST(RunSetup, AnExtractionThatFailsHalfWayLeavesNoToolBehind) {
  testing::TempDir scratch;
  const fs::path archive = scratch / "go.tar.gz";
  testing::write_tar_gz(archive, {testing::ArchiveEntry::executable("go/bin/go", "#!/bin/sh\necho go version go1.26.0\n"),
                                  testing::ArchiveEntry::file("go/../../escape.txt", "out")});
  const std::string bytes = testing::read_text(archive);
  SetupHarness h([&](Settings& s) { s.go_sha256 = hash::sha256_hex(bytes); });
  h.toolchain().server().serve(testing::FakeToolchain::go_target(), {.body = bytes});
  auto r = run_setup(h.ctx());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProjectError::Kind::IoError) << r.error().message;
  EXPECT_FALSE(fs::exists(h.tools() / "go" / "bin" / "go"));
  EXPECT_FALSE(fs::exists(h.tools() / "escape.txt"));
  for (const auto& entry : fs::directory_iterator(h.tools())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".extract")) << entry.path();
  }
  EXPECT_THAT(h.status_keys(), IsEmpty());
}

TEST(RunSetup, APresentBinaryThatFailsItsCheckIsNotDownloadedAgain) {
  SetupHarness h;
  testing::write_text(h.tools() / "go/bin/go", h.toolchain().tool_script("go", "go version go1.26.0"));
  fs::permissions(h.tools() / "go/bin/go", fs::perms::owner_all);
  h.toolchain().fail_check("go");
  testing::LogCapture logs;
  auto r = run_setup(h.ctx());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ProjectError::SetupError("Go verification failed: go: the installation is broken"));
  EXPECT_TRUE(logs.contains(kTarget, "ERROR", "[SETUP FAIL] Go exited with exit status: 3: go: the installation is broken"));
  EXPECT_EQ(h.toolchain().server().request_count(testing::FakeToolchain::go_target()), 0u);
  EXPECT_EQ(h.milestones().back(), (Progress{"Creating directories", 1, 1})) << "no progress for a present binary";
}

TEST(RunSetup, FailsWhenAppDataDirIsUnknown) {
  testing::FakeToolchain toolchain;
  testing::TestApp app([&](Settings& s) {
    toolchain.configure(s);
    s.app_data_dir = std::unexpected(std::string("no home folder"));
  });
  auto expected = ProjectError::IoError("Failed to get app data dir: no home folder");
  EXPECT_EQ(run_setup(app.ctx()).error(), expected);
  EXPECT_EQ(check_setup(app.ctx()).error(), expected);
  EXPECT_EQ(clear_setup(app.ctx()).error(), expected);
  EXPECT_EQ(get_tools_dir(app.ctx()).error(), expected);
  // The flag was cleared: the next call runs (and fails the same way) instead of returning at once.
  EXPECT_EQ(run_setup(app.ctx()).error(), expected);
}

}  // namespace
}  // namespace talven::setup
