#pragma once
// The desktop window as the rest of the backend sees it, whatever draws it (GTK + WebKitGTK on Linux,
// WebView2 on Windows). The window is only a client of the IPC server: it shows the server's own origin.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/context.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_thread.hpp"

namespace talven::shell {

// The label events are addressed to ("deep-link-received" is emitted globally and to this window).
inline constexpr std::string_view kMainWindowLabel = "main";
// Where the window's size, position and flags are kept between runs (in AppDataDir).
inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Every close request (the window manager's close button, Alt+F4, plugin:window|close) calls the
  // handler on the UI thread; it returns true to let the close go ahead, false to keep the window.
  virtual void set_close_handler(std::function<bool()> handler) = 0;

  // Shows the window, un-minimises it, raises it and gives it the input focus. Any thread.
  virtual void bring_to_front() = 0;
};

struct WindowConfig {
  // AppDataDir: the window state file and the web view's own storage live there. Empty: nothing is kept.
  std::filesystem::path app_data_dir;
};

// The window runtime: the UI thread (its event loop), the main window and the window facilities.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  [[nodiscard]] virtual UiThread& ui_thread() = 0;
  [[nodiscard]] virtual MainWindow& main_window() = 0;

  // Adds the window versions of the plugin: facilities on top of the windowless defaults.
  virtual void register_plugins(PluginRegistry& registry, AppContext& ctx) = 0;

  // Runs `handler` on the UI thread when the process receives SIGINT or SIGTERM.
  virtual void on_termination_signal(std::function<void()> handler) = 0;

  // Loads the page, shows the window and runs the event loop on the calling (main) thread until the
  // window has closed.
  virtual void run(const std::string& url) = 0;
};

// Opens the display and builds the main window (not yet shown). Error: why there is no window (no
// display, or a build without one); the caller then serves the UI to a browser instead.
[[nodiscard]] std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(AppContext& ctx,
                                                                                        const WindowConfig& config);

}  // namespace talven::shell
