#pragma once
// The account service's endpoints: the desktop sign-in page and its one-time codes, the code exchange,
// and the workspace API the application calls (list, create, start, stop, delete, deploy token,
// register machine). Every request passes the test control first (control.hpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/control.hpp"
#include "service/http_server.hpp"
#include "service/state.hpp"
#include "types/time.hpp"

namespace talven::service {

class AccountService {
 public:
  // `state_file`: where changes are saved; none keeps everything in memory.
  AccountService(State state, std::optional<std::filesystem::path> state_file);

  // The port the server listens on; requests must name it in their Host header.
  void set_port(std::uint16_t port) { port_ = port; }

  [[nodiscard]] HttpResponse handle(const HttpRequest& request);

 private:
  struct PendingCode {
    AuthUser user;
    std::chrono::steady_clock::time_point expires;
  };

  HttpResponse route(const HttpRequest& request, const std::string& path, const std::vector<std::string>& segments,
                     const std::optional<AuthState>& session);
  HttpResponse control(const HttpRequest& request, const std::vector<std::string>& segments);

  HttpResponse sign_in_form(const HttpRequest& request);
  HttpResponse exchange(const HttpRequest& request);
  HttpResponse list(const AuthState& session);
  HttpResponse create(const HttpRequest& request, const AuthState& session);
  HttpResponse set_machine_state(const AuthState& session, const std::string& id, const std::string& machine_state);
  HttpResponse remove(const AuthState& session, const std::string& id);
  HttpResponse deploy_token(const AuthState& session, const std::string& slug);
  HttpResponse register_machine(const HttpRequest& request, const AuthState& session, const std::string& slug);

  // Both under mutex_.
  [[nodiscard]] std::optional<AuthState> session_for(const HttpRequest& request);
  StoredWorkspace* visible_workspace(const AuthState& session, const std::string& key, bool by_slug);
  void save();

  std::atomic<std::uint16_t> port_{0};
  std::optional<std::filesystem::path> state_file_;
  std::mutex mutex_;
  State state_;
  std::map<std::string, PendingCode> codes_;
  Control control_;
};

}  // namespace talven::service
