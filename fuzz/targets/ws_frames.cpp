// The WebSocket route after the handshake: Boost.Beast's frame reader in the server role with the
// server's message limit, reading whatever bytes a client sends (masked or not, fragmented, control
// frames, bad opcodes, oversized lengths), and each whole message handed to the call frame parser.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "shell/ipc/call_frame.hpp"

namespace {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::asio::io_context ioc;
  beast::test::stream client(ioc);
  beast::test::stream server_side(ioc);
  client.connect(server_side);
  websocket::stream<beast::test::stream&> ws(server_side);
  ws.read_message_max(1u << 20);
  ws.auto_fragment(false);

  http::request<http::empty_body> upgrade{http::verb::get, "/ipc?token=x", 11};
  upgrade.set(http::field::host, "127.0.0.1:4123");
  upgrade.set(http::field::upgrade, "websocket");
  upgrade.set(http::field::connection, "Upgrade");
  upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  upgrade.set(http::field::sec_websocket_version, "13");
  beast::error_code ec;
  ws.accept(upgrade, ec);
  if (ec) std::abort();  // a well-formed upgrade is always accepted

  // The client's bytes, then the end of the connection.
  client.append(std::string_view(reinterpret_cast<const char*>(data), size));
  client.close();

  beast::flat_buffer buffer;
  for (int messages = 0; messages < 64; ++messages) {
    ws.read(buffer, ec);
    if (ec) break;
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    (void)talven::shell::ipc::parse_call(text, {});
  }
  return 0;
}
