// What a user waits for around a project, measured over the IPC server with real git and Debian's Go
// standing in for the private toolchain: create_project (template copy, go mod tidy, git init and
// commit), start_go_server until the project first answers HTTP (`go run .`, build cache warm after the
// first round), stop_go_server until the port is free, and delete_project. Prints median and worst
// times in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/test_app.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace talven;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

bool answers(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void report(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s n=%zu median=%.0fms max=%.0fms\n", name, v.size(), v[v.size() / 2], v.back());
}

}  // namespace

int main() {
  ::setenv("GOPROXY", "off", 1);
  testing::TempDir resources("talven-bench-resources");
  fs::copy(fs::path(TALVEN_SOURCE_DIR) / "workspace-go", resources / "workspace-go", fs::copy_options::recursive);
  fs::remove(resources / "workspace-go" / ".air.toml");  // the hot-reload tool cannot be fetched offline
  testing::TestApp app([&](Settings& s) { s.resource_dir = resources.path(); });
  fs::create_directories(app.data_dir() / "tools");
  fs::create_directory_symlink(fs::canonical("/usr/lib/go"), app.data_dir() / "tools" / "go");
  auto client = app.connect();

  constexpr int kRounds = 5;
  std::vector<double> create, first_answer, stop, remove;
  for (int i = 0; i < kRounds; ++i) {
    const std::uint16_t port = free_port();
    testing::write_text(app.data_dir() / "projects.json",
                        dump_pretty(Json{{"projects", Json::array()}, {"next_port", port}}));
    auto t0 = Clock::now();
    Json project = client->call_ok("create_project", {{"name", "Bench " + std::to_string(i)}, {"template", "claude"}});
    create.push_back(ms_since(t0));

    t0 = Clock::now();
    client->call_ok("start_go_server", {{"id", project["id"]}});
    while (!answers(port) && ms_since(t0) < 180000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first_answer.push_back(ms_since(t0));

    t0 = Clock::now();
    client->call_ok("stop_go_server", {{"id", project["id"]}});
    while (answers(port) && ms_since(t0) < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.push_back(ms_since(t0));

    t0 = Clock::now();
    client->call_ok("delete_project", {{"id", project["id"]}});
    remove.push_back(ms_since(t0));
  }
  report("create_project", create);
  report("start_go_server to first answer", first_answer);
  report("stop_go_server to port free", stop);
  report("delete_project", remove);
  return 0;
}
