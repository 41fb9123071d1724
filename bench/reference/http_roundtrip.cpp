// The floor an IPC call is measured against: one HTTP/1.1 request and its empty answer over a kept-alive
// loopback connection, between a minimal Boost.Beast server thread and a client in the same process.
// Sequential, one request in flight. Prints the same line as bench_ipc_roundtrip's sequential figure.
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

void serve(tcp::socket socket) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (;;) {
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = "{\"ok\":null}";
    res.keep_alive(true);
    res.prepare_payload();
    http::write(socket, res, ec);
    if (ec) return;
  }
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto port = acceptor.local_endpoint().port();
  std::thread server([&] { serve(acceptor.accept()); });

  tcp::socket client(io);
  client.connect({asio::ip::make_address("127.0.0.1"), port});
  client.set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  auto call = [&] {
    http::request<http::string_body> req{http::verb::post, "/ipc/noop", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = "{}";
    req.prepare_payload();
    http::write(client, req);
    http::response<http::string_body> res;
    http::read(client, buffer, res);
  };
  for (int i = 0; i < 500; ++i) call();
  constexpr int kSequential = 5000;
  std::vector<double> us;
  auto start = Clock::now();
  for (int i = 0; i < kSequential; ++i) {
    auto t0 = Clock::now();
    call();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-28s calls=%zu p50=%.1fus p99=%.1fus throughput=%.0f calls/s\n", "sequential", us.size(),
              percentile(us, 0.50), percentile(us, 0.99), static_cast<double>(us.size()) / seconds);
  beast::error_code ec;
  client.shutdown(tcp::socket::shutdown_both, ec);
  client.close(ec);
  server.join();
  return 0;
}
