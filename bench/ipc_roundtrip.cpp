// Round trip of a no-op command over the WebSocket: a client sends a call, the server dispatches it to the
// runtime, the reply comes back. Sequential (one call in flight) and pipelined (100 in flight).
// Prints p50/p99 latencies in microseconds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/test_app.hpp"

using namespace talven;
using Clock = std::chrono::steady_clock;

namespace {

bindings::Reply noop(AppContext&, const bindings::Args&) { return Json(nullptr); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void report(const char* name, const std::vector<double>& us, double seconds) {
  std::printf("%-28s calls=%zu p50=%.1fus p99=%.1fus throughput=%.0f calls/s\n", name, us.size(),
              percentile(us, 0.50), percentile(us, 0.99), static_cast<double>(us.size()) / seconds);
}

}  // namespace

int main() {
  static const std::array<bindings::CommandSpec, 1> table{{{"noop", bindings::RunOn::Runtime, {}, noop}}};
  testing::TestApp app({}, table);
  auto client = app.connect();
  for (int i = 0; i < 500; ++i) client->call("noop");  // warm up threads and buffers

  constexpr int kSequential = 5000;
  std::vector<double> sequential;
  auto start = Clock::now();
  for (int i = 0; i < kSequential; ++i) {
    auto t0 = Clock::now();
    client->call("noop");
    sequential.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  report("sequential", sequential, std::chrono::duration<double>(Clock::now() - start).count());

  constexpr int kBatches = 100;
  constexpr int kInFlight = 100;
  std::vector<double> pipelined;
  start = Clock::now();
  for (int b = 0; b < kBatches; ++b) {
    std::vector<std::pair<std::int64_t, Clock::time_point>> sent;
    for (int i = 0; i < kInFlight; ++i) sent.emplace_back(client->send_call("noop"), Clock::now());
    for (auto& [id, t0] : sent) {
      client->wait_reply(id, std::chrono::seconds(30));
      pipelined.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  report("100 in flight", pipelined, std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}
