// talven-service: a local stand-in for the maker's account service, so the application can be signed
// in, and its cloud workspace and deploy calls exercised, without the hosted service.
//
//   talven-service [--port N] [--ready-file F] [--state FILE]
//
// Listens on 127.0.0.1 only. Once listening it writes F as {"url": "...", "port": N} and prints the
// URL. SIGINT or SIGTERM ends it (exit code 0); every change is already saved to the state file.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/account_service.hpp"
#include "service/http_server.hpp"
#include "service/state.hpp"
#include "utils/files/write.hpp"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::uint16_t port = 0;
  std::optional<fs::path> ready_file;
  std::optional<fs::path> state_file;
};

int usage(const std::string& problem) {
  std::fprintf(stderr, "talven-service: %s\nusage: talven-service [--port N] [--ready-file F] [--state FILE]\n",
               problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talven;
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--port") {
      auto v = value();
      unsigned port = 0;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), port).ec != std::errc() || port > 65535) {
        return usage("--port needs a number from 0 to 65535");
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--ready-file") {
      auto v = value();
      if (!v) return usage("--ready-file needs a path");
      options.ready_file = fs::path(*v);
    } else if (arg == "--state") {
      auto v = value();
      if (!v) return usage("--state needs a path");
      options.state_file = fs::path(*v);
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }

  service::StopSignals stop_signals;
  service::State state;
  if (options.state_file) {
    auto loaded = service::load_state(*options.state_file);
    if (!loaded) {
      std::fprintf(stderr, "talven-service: %s\n", loaded.error().c_str());
      return 1;
    }
    state = std::move(*loaded);
  }

  service::AccountService account(std::move(state), options.state_file);
  service::HttpServer server([&account](const service::HttpRequest& r) { return account.handle(r); });
  auto port = server.start(options.port);
  if (!port) {
    std::fprintf(stderr, "talven-service: %s\n", port.error().c_str());
    return 1;
  }
  account.set_port(*port);
  std::string url = "http://127.0.0.1:" + std::to_string(*port);
  if (options.ready_file) {
    Json ready{{"url", url}, {"port", *port}};
    // Written beside and renamed, so a reader never sees half a file.
    auto written = files::write_replacing(*options.ready_file, dump_compact(ready));
    if (!written) {
      std::fprintf(stderr, "talven-service: cannot write %s: %s\n", options.ready_file->string().c_str(),
                   written.error().reason.c_str());
      return 1;
    }
  }
  std::printf("talven-service listening on %s\n", url.c_str());
  std::fflush(stdout);

  stop_signals.wait();
  std::printf("talven-service: stopping\n");
  std::fflush(stdout);
  // Connection threads may still be mid-request; leave without running destructors under them.
  std::_Exit(0);
}
