#pragma once
// The application handle every command receives: settings, the event hub and the process-wide flags.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/settings.hpp"
#include "shell/events.hpp"
#include "types/json.hpp"

namespace talven {

class AppContext {
 public:
  AppContext(Settings settings, EventHub& events) : settings_(std::move(settings)), events_(&events) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  [[nodiscard]] const Settings& settings() const { return settings_; }
  [[nodiscard]] EventHub& events() const { return *events_; }

  // AppDataDir, or why it cannot be determined.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir() const {
    return settings_.app_data_dir;
  }

  // Emits an event to every client. Never fails the caller.
  void emit(std::string_view name, const Json& payload) const { events_->emit(name, payload); }
  // Emits an event addressed to one window ("main"); every client still receives it (docs/ipc.md).
  void emit_to(std::string_view window, std::string_view name, const Json& payload) const {
    events_->emit_to(window, name, payload);
  }

  // Set by the quit command; while false a close request of the main window becomes "confirm-quit".
  std::atomic<bool> quit_confirmed{false};

 private:
  Settings settings_;
  EventHub* events_;
};

}  // namespace talven
