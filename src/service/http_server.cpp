// The only translation unit of the service that includes Boost.Beast.
#include "service/http_server.hpp"

#include <cctype>
#include <chrono>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace talven::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kMaxBodyBytes = 4u << 20;

void serve_connection(tcp::socket socket, const Handler& handler) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    parser.header_limit(16 * 1024);
    http::read(socket, buffer, parser, ec);
    if (ec) break;
    auto req = parser.release();

    HttpRequest request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    for (const auto& field : req) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    request.body = std::move(req.body());

    HttpResponse answer;
    try {
      answer = handler(request);
    } catch (const std::exception& e) {
      answer = {500, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string("internal error: ") + e.what()};
    }

    http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
    res.set(http::field::server, "talven-service");
    for (const auto& [name, value] : answer.headers) res.set(name, value);
    res.body() = std::move(answer.body);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    http::write(socket, res, ec);
    if (ec || !res.keep_alive()) break;
  }
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

struct HttpServer::Impl {
  Handler handler;
  net::io_context ioc;
  std::optional<tcp::acceptor> acceptor;
  std::thread accept_thread;
};

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>()) { impl_->handler = std::move(handler); }

HttpServer::~HttpServer() {
  if (impl_->acceptor) {
    beast::error_code ignored;
    impl_->acceptor->close(ignored);
  }
  if (impl_->accept_thread.joinable()) impl_->accept_thread.detach();
}

std::expected<std::uint16_t, std::string> HttpServer::start(std::uint16_t port) {
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor acceptor(impl_->ioc);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  std::uint16_t bound = acceptor.local_endpoint().port();
  impl_->acceptor.emplace(std::move(acceptor));
  impl_->accept_thread = std::thread([impl = impl_.get()] {
    for (;;) {
      beast::error_code accept_ec;
      tcp::socket socket(impl->ioc);
      impl->acceptor->accept(socket, accept_ec);
      if (accept_ec) {
        if (!impl->acceptor->is_open()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors: do not spin
        continue;
      }
      // One thread per connection: a deliberately slow answer holds only its own connection.
      std::thread(serve_connection, std::move(socket), std::cref(impl->handler)).detach();
    }
  });
  return bound;
}

struct StopSignals::Impl {
  net::io_context ioc;
  net::signal_set signals{ioc, SIGINT, SIGTERM};
};

StopSignals::StopSignals() : impl_(std::make_unique<Impl>()) {}
StopSignals::~StopSignals() = default;

void StopSignals::wait() {
  impl_->signals.async_wait([](const beast::error_code&, int) {});
  impl_->ioc.run();
}

}  // namespace talven::service
