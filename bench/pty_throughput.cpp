// How fast terminal output reaches the UI: a shell in a terminal session writes 50 MiB, the backend
// forwards it as "pty-output-{id}" events, and a WebSocket client of the real IPC server receives them.
// Prints MiB/s (and events/s). The client only counts the bytes in each event's array, as cheaply as
// possible, so the figure is the backend's: reading the pty, building the JSON, sending the frames.
//
//   build/bench/bench_pty_throughput [MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "commands/terminal/registry.hpp"
#include "support/test_app.hpp"
#include "types/json.hpp"

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using talven::Json;

namespace {

std::size_t count_array_elements(std::string_view frame) {
  auto open = frame.find('[');
  auto close = frame.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close == open + 1) return 0;
  std::size_t commas = 0;
  for (auto i = open; i < close; ++i) commas += frame[i] == ',';
  return commas + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t total = mib * 1024 * 1024;
  ::setenv("SHELL", "/bin/sh", 1);
  talven::testing::TestApp app;

  net::io_context ioc;
  beast::websocket::stream<tcp::socket> ws(ioc);
  tcp::resolver resolver(ioc);
  net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(app.port())));
  ws.handshake("127.0.0.1:" + std::to_string(app.port()), "/ipc?token=" + app.token());
  ws.text(true);

  beast::flat_buffer buffer;
  auto read_frame = [&] {
    buffer.clear();
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  };
  auto call = [&](int id, const std::string& cmd, Json args) {
    ws.write(net::buffer(talven::dump_compact(Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}})));
  };

  auto project = app.data_dir() / "bench";
  std::filesystem::create_directories(project);
  call(1, "create_pty", {{"projectId", "bench"}, {"projectPath", project.string()}, {"rows", 24}, {"cols", 80}});
  std::string pty_id;
  while (pty_id.empty()) {
    auto frame = read_frame();
    if (frame.starts_with("{\"id\":1")) pty_id = Json::parse(frame)["ok"].get<std::string>();
  }
  const std::string prefix = "{\"event\":\"pty-output-" + pty_id + "\"";

  // Raw output (no newline translation), no echo: exactly `total` bytes leave the shell.
  std::string command = "stty raw -echo -opost; head -c " + std::to_string(total) + " /dev/zero | tr '\\0' x\n";
  Json data = Json::array();
  for (unsigned char c : command) data.push_back(c);
  // Let the prompt through first, so only the payload is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  call(2, "write_pty", {{"ptyId", pty_id}, {"data", data}});
  std::size_t received = 0;
  std::size_t events = 0;
  std::size_t xs = 0;
  while (xs < total) {
    auto frame = read_frame();
    if (!frame.starts_with(prefix)) continue;
    std::size_t n = count_array_elements(frame);
    received += n;
    ++events;
    // Count the payload bytes ('x' is 120) so a prompt or an echo is not mistaken for throughput.
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) {
      if (frame[i] == '1' && frame[i + 1] == '2' && frame[i + 2] == '0' && (frame[i + 3] == ',' || frame[i + 3] == ']') &&
          (frame[i - 1] == ',' || frame[i - 1] == '[')) {
        ++xs;
      }
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pty -> IPC client: %zu MiB in %.2f s = %.1f MiB/s (%zu events, %.0f events/s, %.0f bytes/event)\n", mib,
              seconds, static_cast<double>(xs) / (1024.0 * 1024.0) / seconds, events, static_cast<double>(events) / seconds,
              static_cast<double>(received) / static_cast<double>(events));
  talven::terminal::end_all_sessions();
  ws.close(beast::websocket::close_code::normal);
  return 0;
}
