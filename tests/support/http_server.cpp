#include "support/http_server.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace talven::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct TestHttpServer::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread io_thread;

  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;
  std::vector<HttpRequestInfo> seen;
  std::vector<std::thread> connections;
  std::uint16_t port = 0;

  void accept_next() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed
      std::lock_guard lock(mutex);
      connections.emplace_back([this, s = std::move(socket)]() mutable { serve_connection(std::move(s)); });
      accept_next();
    });
  }

  HttpReply answer(const HttpRequestInfo& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      seen.push_back(request);
      if (auto it = routes.find(request.target); it != routes.end()) handler = it->second;
    }
    if (handler) return handler(request);
    HttpReply not_found;
    not_found.status = 404;
    not_found.body = "404 page not found\n";
    not_found.content_type = "text/plain; charset=utf-8";
    return not_found;
  }

  void serve_connection(tcp::socket socket) {
    beast::error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) return;

    HttpRequestInfo info;
    info.method = std::string(req.method_string());
    info.target = std::string(req.target());
    for (const auto& field : req) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      info.headers[name] = std::string(field.value());
    }
    info.body = req.body();
    HttpReply reply = answer(info);

    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", reply.status,
                                   std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(reply.status)))),
                                   reply.content_type);
    if (reply.content_length) {
      head += fmt::format("Content-Length: {}\r\n", reply.body.size());
    } else {
      head += "Transfer-Encoding: chunked\r\n";
    }
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    net::write(socket, net::buffer(head), ec);
    if (ec) return;

    if (info.method != "HEAD") {
      const std::size_t piece = std::max<std::size_t>(reply.chunk_size, 1);
      const std::size_t end = std::min(reply.body.size(), reply.cut_after.value_or(reply.body.size()));
      for (std::size_t at = 0; at < end; at += piece) {
        if (at > 0 && reply.chunk_delay.count() > 0) std::this_thread::sleep_for(reply.chunk_delay);
        std::string_view part = std::string_view(reply.body).substr(at, std::min(piece, end - at));
        if (reply.content_length) {
          net::write(socket, net::buffer(part.data(), part.size()), ec);
        } else {
          std::string framed = fmt::format("{:x}\r\n", part.size());
          framed.append(part);
          framed += "\r\n";
          net::write(socket, net::buffer(framed), ec);
        }
        if (ec) return;
      }
      if (reply.cut_after && *reply.cut_after < reply.body.size()) {
        // Closed without finishing: the client sees fewer bytes than announced.
        socket.close(ec);
        return;
      }
      if (!reply.content_length) net::write(socket, net::buffer(std::string_view("0\r\n\r\n")), ec);
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }
};

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_next();
  impl_->io_thread = std::thread([this] { impl_->ioc.run(); });
}

TestHttpServer::~TestHttpServer() {
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->io_thread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& t : connections) t.join();
}

void TestHttpServer::serve(const std::string& target, HttpReply reply) {
  handle(target, [reply = std::move(reply)](const HttpRequestInfo&) { return reply; });
}

void TestHttpServer::handle(const std::string& target, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[target] = std::move(handler);
}

void TestHttpServer::remove(const std::string& target) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.erase(target);
}

std::uint16_t TestHttpServer::port() const { return impl_->port; }

std::string TestHttpServer::base_url() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

std::vector<HttpRequestInfo> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

std::size_t TestHttpServer::request_count(const std::string& target) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->seen.begin(), impl_->seen.end(),
                                                [&](const HttpRequestInfo& r) { return r.target == target; }));
}

}  // namespace talven::testing
