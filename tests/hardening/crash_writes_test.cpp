// A real `talven --serve` killed with SIGKILL in the middle of a burst of state saves (preferences,
// recovery files, the project registry, the sign-in state, the setup status), round after round on one
// AppDataDir. After every kill each JSON file the application keeps must parse and hold either what it
// held before the round or one of the values sent during it. The sign-in goes through the loopback
// stand-in for the maker's service; the setup status is rewritten by re-verifying a fake toolchain
// installed once before the rounds. (The window's state file is saved by the desktop window only, which
// this loop does not start; it goes through the same replacing write.)
//
// TALVEN_CRASH_ROUNDS sets the number of rounds (scripts/crash-writes.sh runs the long setting) and
// TALVEN_CRASH_SEED replays a run. The figures are printed, never asserted on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "commands/setup/tool_paths.hpp"
#include "support/fake_toolchain.hpp"
#include "support/ipc_client.hpp"
#include "support/serve_process.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "types/auth.hpp"
#include "types/json.hpp"
#include "types/preferences.hpp"
#include "types/project.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRecoveryNames = 3;
constexpr int kSavesPerKind = 8;
constexpr int kSignInsPerRound = 2;
// Creating a project (template copy, git, go mod) costs far more than every other save together: one
// round in this many creates one, so the loop stays short enough to run hundreds of rounds.
constexpr std::uint64_t kProjectRoundEvery = 10;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string relative_name(const fs::path& file, const fs::path& root) { return fs::relative(file, root).generic_string(); }

// What each state file may hold after a round: what it held before, or any value sent during the round.
struct Expectations {
  std::map<std::string, std::vector<Json>> allowed;  // relative path -> accepted contents
};

// The registry after a round: every project it held before is still there unless this round deleted
// it, and every project in it was there before or was created this round.
std::optional<std::string> check_registry(const Json& now, const std::optional<ProjectsFile>& before,
                                          const std::set<std::string>& created_names,
                                          const std::optional<std::string>& deleted_id) {
  auto file = projects_file_from_json(now);
  if (!file) return "not a registry: " + file.error();
  std::set<std::string> ids;
  for (const auto& p : file->projects) ids.insert(p.id);
  std::set<std::string> before_ids;
  if (before) {
    for (const auto& p : before->projects) {
      before_ids.insert(p.id);
      if (!ids.count(p.id) && p.id != deleted_id) return "lost project " + p.name;
    }
  }
  for (const auto& p : file->projects) {
    if (!before_ids.count(p.id) && !created_names.count(p.name)) return "unknown project " + p.name;
  }
  return std::nullopt;
}

// The sign-in state: a whole session, of a person signed in during this round, or the one before.
std::optional<std::string> check_auth(const Json& now, const std::optional<Json>& before,
                                      const std::set<std::string>& signed_in) {
  auto state = auth_state_from_json(now);
  if (!state) return "not a sign-in state: " + state.error();
  if (before && *before == now) return std::nullopt;
  if (state->token.empty() || !signed_in.count(state->user.name)) return "unknown session of " + state->user.name;
  return std::nullopt;
}

// The setup status: an object of tool keys marked true. Every step of a re-verification writes a larger
// one, so any such object is an old or a new content.
std::optional<std::string> check_setup_status(const Json& now) {
  if (!now.is_object()) return "not an object";
  for (const auto& [key, value] : now.items()) {
    if (!value.is_boolean() || !value.get<bool>()) return "not marked installed: " + key;
    if (std::find(setup::kToolKeys.begin(), setup::kToolKeys.end(), key) == setup::kToolKeys.end()) {
      return "unknown tool " + key;
    }
  }
  return std::nullopt;
}

std::string tail(const std::string& text, std::size_t bytes = 4000) {
  return text.size() > bytes ? "..." + text.substr(text.size() - bytes) : text;
}

// Which of the two servers a failed round could not reach, and what each wrote.
std::string describe_children(testing::ServeProcess* app, const testing::ServiceProcess& service) {
  std::string out;
  if (app) {
    out += "talven (pid " + std::to_string(app->pid()) + ", port " + std::to_string(app->port()) + ") " +
           (testing::process_alive(app->pid()) ? "is running" : "has exited") + "; its output:\n" +
           tail(app->output()) + "\n";
  } else {
    out += "talven was not started this round\n";
  }
  out += "talven-service (pid " + std::to_string(service.pid()) + ", port " + std::to_string(service.port()) + ") " +
         (testing::process_alive(service.pid()) ? "is running" : "has exited") + "; its output:\n" +
         tail(service.output()) + "\n";
  return out;
}

TEST(CrashDuringWrites, EveryStateFileHoldsTheOldOrTheNewContent) {
  const std::uint64_t rounds = env_number("TALVEN_CRASH_ROUNDS", 200);
  const std::uint64_t seed = env_number("TALVEN_CRASH_SEED", std::random_device{}());
  std::mt19937_64 rng(seed);
  SCOPED_TRACE("TALVEN_CRASH_SEED=" + std::to_string(seed));

  testing::TempDir tmp;
  const fs::path data = tmp / "data";
  const fs::path resources = tmp / "resources";
  fs::create_directories(resources);
  fs::copy(fs::path(TALVEN_SOURCE_DIR) / "workspace-go", resources / "workspace-go", fs::copy_options::recursive);
  testing::ServiceProcess service;
  testing::FakeToolchain toolchain;
  Settings vendors;
  vendors.home_dir = data / "home";
  toolchain.configure(vendors);
  const std::map<std::string, std::string> env = {{"TALVEN_RESOURCE_DIR", resources.string()},
                                                  {"TALVEN_GIT_EMAIL", "crash@writes.test"},
                                                  {"GIT_CONFIG_NOSYSTEM", "1"},
                                                  {"TALVEN_SERVICE_API_BASE", service.url()},
                                                  {"TALVEN_GO_DOWNLOAD_BASE", vendors.go_download_base},
                                                  {"TALVEN_NODE_DOWNLOAD_BASE", vendors.node_download_base},
                                                  {"TALVEN_KO_DOWNLOAD_BASE", vendors.ko_download_base},
                                                  {"TALVEN_GO_SHA256", vendors.go_sha256},
                                                  {"TALVEN_NODE_SHA256", vendors.node_sha256},
                                                  {"TALVEN_KO_SHA256", vendors.ko_sha256},
                                                  {"TALVEN_CLAUDE_INSTALLER_URL", vendors.claude_installer_url},
                                                  {"TALVEN_FLYCTL_INSTALLER_URL", vendors.flyctl_installer_url}};
  {
    // The toolchain is installed once; each round then re-verifies it, which rewrites the status file.
    testing::ServeProcess app({.data_dir = data, .env = env});
    testing::IpcClient client(app.port(), app.token());
    client.call_ok("run_setup", Json::object(), 300s);
    ASSERT_TRUE(client.call_ok("check_setup").get<bool>()) << app.output();
  }

  std::map<std::string, Json> on_disk;  // relative path -> content after the previous round
  std::optional<ProjectsFile> registry;
  std::set<std::string> kinds_seen;      // which state files the rounds have checked
  std::uint64_t corrupt = 0;
  std::uint64_t wrong = 0;
  std::uint64_t files_checked = 0;
  std::uint64_t cut_rounds = 0;  // rounds whose kill left a temporary file: a write was cut short
  const auto started = std::chrono::steady_clock::now();

  for (std::uint64_t round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Expectations expect;
    const auto round_started = fs::file_time_type::clock::now();
    std::set<std::string> created_names;
    std::optional<std::string> deleted_id;
    std::set<std::string> signed_in;
    std::vector<std::string> codes;
    // A round that cannot reach the application or the stand-in service says which, with what each
    // printed, instead of an exception with neither.
    std::optional<testing::ServeProcess> app;
    try {
      for (int k = 0; k < kSignInsPerRound; ++k) {
        const std::string person = "Crash " + std::to_string(round) + "-" + std::to_string(k);
        signed_in.insert(person);
        codes.push_back(service.sign_in_code(person));
      }
      {
        app.emplace(testing::ServeOptions{.data_dir = data, .env = env});
        testing::IpcClient client(app->port(), app->token());
        std::vector<std::int64_t> ids;

        for (int i = 0; i < kSavesPerKind; ++i) {
          AppPreferences prefs;
          prefs.theme = std::array{"light", "dark", "system"}[static_cast<std::size_t>(i) % 3];
          prefs.last_active_project_id = "r" + std::to_string(round) + "-" + std::to_string(i);
          prefs.onboarding_completed = (i % 2) == 0;
          expect.allowed["preferences.json"].push_back(to_json(prefs));
          ids.push_back(client.send_call("save_preferences", {{"preferences", to_json(prefs)}}));

          const std::string name = "crash-" + std::to_string(i % kRecoveryNames);
          // Some bulk, so that a write takes long enough to be cut.
          Json saved = {{"round", round}, {"i", i}, {"draft", std::string(256 * 1024 + i, 'x')}};
          expect.allowed["recovery/" + name + ".json"].push_back(saved);
          ids.push_back(client.send_call("save_emergency_data", {{"filename", name}, {"data", saved}}));
        }
        for (const auto& code : codes) ids.push_back(client.send_call("auth_exchange_code", {{"code", code}}));
        // Re-verifying the toolchain writes the status file once per tool.
        ids.push_back(client.send_call("clear_setup"));
        ids.push_back(client.send_call("run_setup"));
        // The slow project calls go last: the kill point below counts replies in sending order, and with
        // them first every save would be finished before their replies came.
        if (round % kProjectRoundEvery == 0) {
          if (registry && !registry->projects.empty()) {
            deleted_id = registry->projects.front().id;
            ids.push_back(client.send_call("delete_project", {{"id", *deleted_id}}));
          }
          const std::string project_name = "Round " + std::to_string(round);
          created_names.insert(project_name);
          ids.push_back(client.send_call("create_project", {{"name", project_name}, {"template", "claude"}}));
        }
        // The kill lands after a random number of replies: anywhere from before the first save is read
        // to after the last one finished.
        const auto replies = std::uniform_int_distribution<std::size_t>(0, ids.size())(rng);
        for (std::size_t i = 0; i < replies; ++i) (void)client.wait_reply(ids[i], 30s);
        app->signal(SIGKILL);
        ASSERT_EQ(app->wait_exit(20s), 128 + SIGKILL);
      }
    } catch (const std::exception& e) {
      FAIL() << "round " << round << " stopped: " << e.what() << "\n"
             << describe_children(app ? &*app : nullptr, service);
    }
    app.reset();

    bool cut = false;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      const fs::path& file = entry.path();
      const std::string rel = relative_name(file, data);
      // Project folders are template copies, not state; a cut creation is cleaned up as an orphan. The
      // tools folder holds the installed toolchain, and its status file.
      if (rel.starts_with("projects/") || rel.starts_with("home/")) continue;
      if (rel.starts_with("tools/") && rel != "tools/setup-status.json") continue;
      if (file.extension() == ".tmp" && entry.last_write_time() >= round_started) cut = true;
      if (!entry.is_regular_file() || file.extension() != ".json") continue;
      ++files_checked;
      auto parsed = parse_json(testing::read_text(file));
      if (!parsed) {
        ++corrupt;
        ADD_FAILURE() << rel << " does not parse: " << parsed.error();
        continue;
      }
      if (rel == "projects.json" || rel.ends_with("/projects.json")) {
        if (auto problem = check_registry(*parsed, registry, created_names, deleted_id)) {
          ++wrong;
          ADD_FAILURE() << rel << ": " << *problem << "\n" << parsed->dump(2);
        }
        registry = projects_file_from_json(*parsed).value_or(ProjectsFile{});
        continue;
      }
      kinds_seen.insert(rel.starts_with("recovery/") ? "recovery" : rel);
      if (rel == "auth.json" || rel == "tools/setup-status.json") {
        const auto before = on_disk.find(rel);
        auto problem = rel == "auth.json"
                           ? check_auth(*parsed, before == on_disk.end() ? std::nullopt : std::optional(before->second), signed_in)
                           : check_setup_status(*parsed);
        if (problem) {
          ++wrong;
          ADD_FAILURE() << rel << ": " << *problem << "\n" << parsed->dump(2);
        }
        on_disk[rel] = *parsed;
        continue;
      }
      if (auto it = expect.allowed.find(rel); it != expect.allowed.end()) {
        auto& accepted = it->second;
        if (auto old = on_disk.find(rel); old != on_disk.end()) accepted.push_back(old->second);
        if (std::find(accepted.begin(), accepted.end(), *parsed) == accepted.end()) {
          ++wrong;
          ADD_FAILURE() << rel << " holds neither the old nor a new content:\n" << parsed->dump(2);
        }
      }
      on_disk[rel] = *parsed;
    }
    if (cut) ++cut_rounds;
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // The temporary files of the cut writes, once old, are removed by the next start.
  auto temporaries = [&] {
    std::vector<fs::path> found;
    for (const fs::path& folder : {data, data / "recovery", data / "tools"}) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".tmp") found.push_back(it->path());
      }
    }
    return found;
  };
  const auto left = temporaries();
  for (const auto& file : left) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  {
    testing::ServeProcess app({.data_dir = data, .env = env});
    testing::IpcClient client(app.port(), app.token());
    (void)client.call_ok("load_preferences");
  }
  const auto remaining = temporaries();
  EXPECT_TRUE(remaining.empty()) << remaining.size() << " temporary files remain, first " << remaining.front();
  std::printf("rounds: %llu, files checked: %llu, seed: %llu\n", static_cast<unsigned long long>(rounds),
              static_cast<unsigned long long>(files_checked), static_cast<unsigned long long>(seed));
  std::printf("rounds whose kill cut a write short: %llu\n", static_cast<unsigned long long>(cut_rounds));
  std::printf("corrupt files: %llu\n", static_cast<unsigned long long>(corrupt));
  std::printf("files with neither old nor new content: %llu\n", static_cast<unsigned long long>(wrong));
  std::printf("temporary files of cut writes: %zu, left after the next start: %zu\n", left.size(), remaining.size());
  std::printf("rounds/s: %.2f\n", seconds > 0 ? static_cast<double>(rounds) / seconds : 0.0);
  std::string kinds;
  for (const auto& k : kinds_seen) kinds += " " + k;
  std::printf("state files checked:%s\n", kinds.c_str());
  EXPECT_EQ(corrupt, 0u);
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(files_checked > 0);
}

}  // namespace
}  // namespace talven
