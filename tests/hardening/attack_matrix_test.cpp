// Every combination of Host, Origin, token and route a web page or a local program could send to a real
// `talven --serve`, each on a fresh connection. A request is accepted when the server answers it as
// asked (a command's 200 and the file the command writes, a WebSocket's 101, an asset's 200). Only the
// app's own Host names may reach anything; commands and the WebSocket also need the app's own Origin (or
// none) and the right token in its place. No answer ever opens itself to other origins.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int status = 0;
  std::string head;  // status line and headers, lower-cased
};

// Sends the bytes on a new connection and reads the answer's head (the connection is closed after it).
Answer exchange(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect");
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string got;
  char buffer[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Answer answer;
  answer.head = got.substr(0, got.find("\r\n\r\n"));
  for (auto& c : answer.head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (got.starts_with("HTTP/1.1 ") && got.size() >= 12) answer.status = std::stoi(got.substr(9, 3));
  return answer;
}

enum class Route { Command, Upgrade, Asset };
enum class Token { Right, Wrong, Missing, WrongPlace, OneShort };

struct Variant {
  std::string name;
  std::optional<std::string> value;  // none: the header is left out
  bool allowed;
};

TEST(AttackMatrix, OnlyTheAppsOwnRequestsAreAccepted) {
  testing::TempDir dir;
  testing::ServeProcess app({.data_dir = dir.path() / "data"});
  const std::string port = std::to_string(app.port());
  const std::string other_port = std::to_string(app.port() == 65535 ? 1 : app.port() + 1);
  const std::string& token = app.token();

  const std::vector<Variant> hosts{
      {"127.0.0.1", "127.0.0.1:" + port, true},
      {"localhost", "localhost:" + port, true},
      {"rebinding name", "attacker.example:" + port, false},
      {"missing", std::nullopt, false},
      {"empty", "", false},
      {"with user info", "user@127.0.0.1:" + port, false},
  };
  const std::vector<Variant> origins{
      {"none", std::nullopt, true},
      {"own", "http://127.0.0.1:" + port, true},
      {"null", "null", false},
      {"other loopback port", "http://127.0.0.1:" + other_port, false},
      {"public site", "https://example.com", false},
  };
  const std::vector<std::pair<std::string, Token>> tokens{
      {"right", Token::Right}, {"wrong", Token::Wrong}, {"missing", Token::Missing},
      {"wrong place", Token::WrongPlace}, {"one short", Token::OneShort}};
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const std::string short_token = token.substr(0, token.size() - 1);

  int requests = 0;
  int accepted = 0;
  int wrongly_accepted = 0;
  int wrongly_refused = 0;
  for (auto route : {Route::Command, Route::Upgrade, Route::Asset}) {
    for (const auto& host : hosts) {
      for (const auto& origin : origins) {
        for (const auto& [token_name, kind] : tokens) {
          const int n = requests++;
          std::string presented = kind == Token::Wrong ? wrong : kind == Token::OneShort ? short_token : token;
          bool in_query = false;
          bool in_header = false;
          if (kind != Token::Missing) {
            // The WebSocket takes the token in the query, the POST route in the Authorization header.
            const bool query_is_right = route == Route::Upgrade;
            in_query = (kind == Token::WrongPlace) ? !query_is_right : query_is_right;
            in_header = !in_query;
          }
          const std::string name = "m" + std::to_string(n);
          std::string target;
          std::string extra;
          std::string body;
          std::string method = "GET";
          switch (route) {
            case Route::Command:
              method = "POST";
              target = "/ipc/save_emergency_data";
              body = R"({"filename":")" + name + R"(","data":{"n":)" + std::to_string(n) + "}}";
              extra = "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
              break;
            case Route::Upgrade:
              target = "/ipc";
              extra = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
              break;
            case Route::Asset:
              target = "/";
              break;
          }
          if (in_query) target += "?token=" + presented;
          if (in_header) extra += "Authorization: Bearer " + presented + "\r\n";
          std::string request = method + " " + target + " HTTP/1.1\r\n";
          if (host.value) request += "Host: " + *host.value + "\r\n";
          if (origin.value) request += "Origin: " + *origin.value + "\r\n";
          request += extra;
          if (route != Route::Upgrade) request += "Connection: close\r\n";
          request += "\r\n" + body;

          const bool should = host.allowed && (route == Route::Asset || (origin.allowed && kind == Token::Right));
          Answer answer = exchange(app.port(), request);
          bool was = false;
          switch (route) {
            case Route::Command:
              was = answer.status == 200 || fs::exists(dir.path() / "data" / "recovery" / (name + ".json"));
              break;
            case Route::Upgrade: was = answer.status == 101; break;
            case Route::Asset: was = answer.status == 200; break;
          }
          const std::string label = std::string(route == Route::Command ? "command" : route == Route::Upgrade ? "upgrade" : "asset") +
                                    ", Host " + host.name + ", Origin " + origin.name + ", token " + token_name;
          EXPECT_EQ(answer.head.find("access-control-allow"), std::string::npos) << label;
          if (was) ++accepted;
          if (was && !should) {
            ++wrongly_accepted;
            ADD_FAILURE() << "accepted: " << label << " (" << answer.status << ")";
          }
          if (!was && should) {
            ++wrongly_refused;
            ADD_FAILURE() << "refused: " << label << " (" << answer.status << ")";
          }
        }
      }
    }
  }
  std::cout << "attack matrix: " << requests << " requests, " << accepted << " accepted as they should be, "
            << wrongly_accepted << " accepted that should not be, " << wrongly_refused << " refused that should not be\n";
  EXPECT_EQ(wrongly_accepted, 0);
}

}  // namespace
}  // namespace talven
