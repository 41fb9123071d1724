#include "project_helpers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace talven::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path make_template(const TempDir& dir, const std::function<void(const fs::path&)>& adjust) {
  const fs::path resources = dir / "resources";
  const fs::path copy = resources / "workspace-go";
  fs::create_directories(resources);
  fs::copy(fs::path(TALVEN_SOURCE_DIR) / "workspace-go", copy, fs::copy_options::recursive);
  if (adjust) adjust(copy);
  return resources;
}

std::unique_ptr<TestApp> make_projects_app(const fs::path& resources) {
  return std::make_unique<TestApp>([&](Settings& s) {
    s.resource_dir = resources;
    s.git_email = kTestGitEmail;
  });
}

bool install_system_go(const fs::path& data_dir) {
  std::error_code ec;
  const fs::path goroot = fs::canonical("/usr/lib/go", ec);
  if (ec || !fs::exists(goroot / "bin" / "go")) return false;
  fs::create_directories(data_dir / "tools");
  fs::create_directory_symlink(goroot, data_dir / "tools" / "go");
  return true;
}

namespace {

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what arrives within `timeout`; stops at end of stream, or once `until` has been seen.
std::string read_some(int fd, std::chrono::milliseconds timeout, const std::string& until, bool* eof) {
  std::string data;
  const auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (Clock::now() < deadline) {
    if (!until.empty() && data.find(until) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      if (eof != nullptr) *eof = true;
      break;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

void send_get(int fd, std::uint16_t port, const std::string& target, const std::string& extra_headers) {
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" + extra_headers +
                    "Connection: close\r\n\r\n";
  (void)!::write(fd, req.data(), req.size());
}

}  // namespace

std::uint16_t seed_registry_with_free_port(const fs::path& data_dir) {
  // Projects after the first take the ports after it.
  std::uint16_t port = free_port_run(8);
  write_text(data_dir / "projects.json", dump_pretty(Json{{"projects", Json::array()}, {"next_port", port}}));
  return port;
}

Json read_registry(const fs::path& data_dir) { return Json::parse(read_text(data_dir / "projects.json")); }

std::optional<Probe> http_get(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout) {
  int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  send_get(fd, port, target, "");
  bool eof = false;
  std::string raw = read_some(fd, timeout, "", &eof);
  ::close(fd);
  auto head_end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || head_end == std::string::npos) return std::nullopt;
  Probe probe;
  probe.status = std::stoi(raw.substr(9, 3));
  probe.headers = raw.substr(0, head_end);
  probe.body = raw.substr(head_end + 4);
  return probe;
}

bool wait_until_serving(std::uint16_t port, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    auto probe = http_get(port, "/");
    if (probe && probe->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool wait_until_port_free(std::uint16_t port, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (!port_accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

EventStream::EventStream(std::uint16_t port, const std::string& target, const std::string& origin) {
  fd_ = connect_loopback(port);
  if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  send_get(fd_, port, target, "Origin: " + origin + "\r\nAccept: text/event-stream\r\n");
  head_ = read_some(fd_, std::chrono::seconds(10), "\r\n\r\n", nullptr);
}

EventStream::~EventStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool EventStream::closed_within(std::chrono::milliseconds wait) {
  bool eof = false;
  (void)read_some(fd_, wait, "", &eof);
  return eof;
}

Json id_arg(const Json& project) { return Json{{"id", project["id"]}}; }

void ProjectServerTest::SetUp() {
  resources_ = make_template(tmp_, [this](const fs::path& d) { adjust_template(d); });
  app_ = make_projects_app(resources_);
  client_ = app_->connect();
  port_ = seed_registry_with_free_port(app_->data_dir());
}

void ProjectServerTest::TearDown() {
  for (const auto& p : client_->call_ok("list_projects")) {
    if (!p["go_server_pid"].is_null()) (void)client_->call("stop_go_server", id_arg(p));
  }
}

}  // namespace talven::testing
