#pragma once
// What the deploy tests share: the backend in-process with fake ko and flyctl in their places, a project
// in projects.json, a recorder of the deploy events, a system temporary folder of the test's own (the
// credentials folders and scripts of a deploy go there, and tests check what is left in it), and a
// teardown that lets every fake and runner end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "commands/deploy/job_registry.hpp"
#include "commands/projects/store.hpp"
#include "support/fake_apps.hpp"
#include "support/fake_tools.hpp"
#include "support/process_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/wait.hpp"

namespace talven::testing {

using namespace std::chrono_literals;

// Every "deploy-log" and "deploy-status" event, recorded on the emitting thread (so nothing is in flight
// once the runners have ended).
class DeployEvents {
 public:
  explicit DeployEvents(EventHub& hub)
      : subscription_(hub.subscribe([this](const Event& e) {
          if (e.name != "deploy-log" && e.name != "deploy-status") return;
          std::lock_guard lock(mutex_);
          events_.emplace_back(std::string(e.name), e.payload);
        })) {}

  // Payloads of one event name for one job, in emission order.
  [[nodiscard]] std::vector<Json> of(const std::string& name, const std::string& job_id) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [n, payload] : events_) {
      if (n == name && payload["job_id"] == job_id) out.push_back(payload);
    }
    return out;
  }
  [[nodiscard]] std::vector<std::string> lines(const std::string& job_id) const {
    std::vector<std::string> out;
    for (const auto& p : of("deploy-log", job_id)) out.push_back(p["line"].get<std::string>());
    return out;
  }
  [[nodiscard]] std::vector<Json> statuses(const std::string& job_id) const { return of("deploy-status", job_id); }
  // Waits until a log line equal to `line` has arrived for the job.
  bool wait_line(const std::string& job_id, const std::string& line, std::chrono::milliseconds timeout = 30s) const {
    return eventually([&] {
      auto all = lines(job_id);
      return std::ranges::find(all, line) != all.end();
    }, timeout);
  }
  [[nodiscard]] std::string all_text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [n, payload] : events_) out += payload.dump() + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  EventHub::Subscription subscription_;
};

inline std::vector<std::string> split_stderr(const std::vector<std::string>& lines, bool want_stderr) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.starts_with("[stderr] ") == want_stderr) out.push_back(l);
  }
  return out;
}

class DeployTestBase : public ::testing::Test {
 protected:
  explicit DeployTestBase(const std::function<void(Settings&)>& adjust = {})
      : app([&](Settings& s) {
          s.fly_registry = "registry.test";
          s.base_image_registry = "images.test";
          s.service_domain = "talven.test";
          if (adjust) adjust(s);
        }),
        ko(ko_location(app.data_dir())),
        flyctl(flyctl_location(app.home_dir())),
        events(app.events()) {}

  ~DeployTestBase() override {
    // Whatever a test left waiting ends now, and no runner outlives the application handle.
    write_text(release_file(), "go");
    EXPECT_TRUE(deploy::job_registry().wait_for_runners(90s)) << "a deploy runner did not end";
  }

  // The file the fakes' "wait_for" steps wait for.
  [[nodiscard]] std::string release_file() const { return (scratch / "release").string(); }
  void release() const { write_text(release_file(), "go"); }

  // Adds a project (folder created) and returns its id.
  std::string add_project(const std::string& id, const std::string& slug,
                          std::optional<std::string> deployed_slug = std::nullopt,
                          AgentTemplate agent = AgentTemplate::Claude) {
    auto dir = project_dir(slug);
    std::filesystem::create_directories(dir);
    auto added = projects::update_projects_file(app.ctx(), [&](ProjectsFile& f) -> std::expected<void, ProjectError> {
      Project p;
      p.id = id;
      p.name = slug;
      p.slug = slug;
      p.path = dir.string();
      p.port = static_cast<std::uint16_t>(3100 + f.projects.size());
      p.template_ = agent;
      p.deployed_slug = std::move(deployed_slug);
      p.created_at = "2026-01-02T03:04:05Z";
      f.projects.push_back(std::move(p));
      return {};
    });
    EXPECT_TRUE(added.has_value());
    return id;
  }
  [[nodiscard]] std::filesystem::path project_dir(const std::string& slug) const {
    return app.data_dir() / "projects" / slug;
  }
  [[nodiscard]] std::optional<std::string> deployed_slug(const std::string& id) {
    auto file = projects::load_projects_file(app.ctx());
    if (!file) return std::nullopt;
    const Project* p = projects::find_project(*file, id);
    return p == nullptr ? std::nullopt : p->deployed_slug;
  }
  bool set_link(const std::string& id, const std::string& slug) {
    auto set = projects::update_projects_file(app.ctx(), [&](ProjectsFile& f) -> std::expected<void, ProjectError> {
      if (Project* p = projects::find_project(f, id)) p->deployed_slug = slug;
      return {};
    });
    return set.has_value();
  }
  // Waits for every runner, then returns the job's "deploy-status" payloads.
  std::vector<Json> finish(const std::string& job_id) {
    EXPECT_TRUE(deploy::job_registry().wait_for_runners(60s));
    return events.statuses(job_id);
  }

  TempDir scratch{"talven-deploy-test"};
  // Before the application and its threads start, after they ended.
  TempDir system_temp{"talven-deploy-temp"};
  ScopedTempFolder system_temp_in_use{system_temp.path()};
  TestApp app;
  FakeTool ko;
  FakeTool flyctl;
  DeployEvents events;
};

}  // namespace talven::testing
