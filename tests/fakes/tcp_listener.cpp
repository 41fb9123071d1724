// A TCP listener for the port-kill tests: `talven_fake_tcp_listener <port> v4|v6|both` listens on
// 0.0.0.0, [::] (IPv6 only) or both as two separate sockets, prints "ready" and waits to be killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool listen_on(int family, int port) {
  int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc = -1;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_any;
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  return rc == 0 && ::listen(fd, 16) == 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int port = std::atoi(argv[1]);
  bool v4 = std::strcmp(argv[2], "v6") != 0;
  bool v6 = std::strcmp(argv[2], "v4") != 0;
  if ((v4 && !listen_on(AF_INET, port)) || (v6 && !listen_on(AF_INET6, port))) {
    std::perror("listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
