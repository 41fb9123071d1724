// What one service call costs on loopback: a bare HTTP request on a fresh client (connection set-up
// included, as every command builds its own), the whole list_workspaces command (auth.json read, request,
// 20 workspaces parsed), and auth_get_session (auth.json read and parsed, no network).
// Prints p50/p99 latencies in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "commands/auth/commands.hpp"
#include "commands/workspaces/commands.hpp"
#include "support/service_process.hpp"
#include "support/test_app.hpp"
#include "utils/http/client.hpp"

using namespace talven;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void measure(const char* name, int count, const std::function<bool()>& call) {
  for (int i = 0; i < 50; ++i) call();  // warm up
  std::vector<double> us;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    if (!call()) {
      std::printf("%s: call failed\n", name);
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-28s calls=%d p50=%.1fus p99=%.1fus throughput=%.0f calls/s\n", name, count, percentile(us, 0.50),
              percentile(us, 0.99), count / seconds);
}

}  // namespace

int main() {
  Json workspaces = Json::array();
  for (int i = 0; i < 20; ++i) {
    std::string slug = "app-" + std::to_string(i);
    workspaces.push_back({{"id", "ws-" + std::to_string(i)}, {"name", slug}, {"slug", slug}, {"machineState", "started"},
                          {"region", "iad"}, {"template", "claude"}, {"createdAt", "2026-01-01T00:00:00Z"},
                          {"updatedAt", "2026-01-01T00:00:00Z"}});
  }
  testing::ServiceProcess service{
      {.initial_state = Json{{"sessions", {testing::seeded_session("tok-1")}}, {"workspaces", workspaces}}}};
  testing::TestApp app{[&](Settings& s) { s.service_api_base = service.url(); }};
  testing::write_text(app.data_dir() / "auth.json", testing::seeded_session("tok-1").dump(2));

  http::Request page;
  page.url = service.url() + "/auth/desktop-login";
  measure("http GET (fresh client)", 2000, [&] { return http::send(page).has_value(); });
  measure("list_workspaces (20)", 2000, [&] { return workspaces::list_workspaces(app.ctx()).has_value(); });
  measure("auth_get_session", 5000, [&] { return auth::auth_get_session(app.ctx()).has_value(); });
  return 0;
}
