#pragma once
// The main window on Windows: a Win32 window without the system caption (the page draws its own title
// bar) hosting a WebView2 view of the IPC server's origin. Everything here runs on the UI thread (the
// thread that created the window) unless said otherwise.
//
// UNTESTED: this backend cannot be built on the Linux machines (the WebView2 SDK header is not packaged
// for mingw-w64); scripts/windows-check.sh compiles it only when WEBVIEW2_SDK_DIR points at the SDK.
#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>

#include "lib/context.hpp"
#include "shell/window.hpp"
#include "shell/window_state.hpp"

namespace talven::shell::webview2 {

// Posted to the window to run queued UI-thread tasks.
inline constexpr UINT kRunTasksMessage = WM_APP + 1;

class Win32MainWindow final : public MainWindow {
 public:
  Win32MainWindow(AppContext& ctx, WindowConfig config, std::function<void()> run_tasks);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  [[nodiscard]] bool created() const { return hwnd_ != nullptr; }
  [[nodiscard]] HWND hwnd() const { return hwnd_; }

  void set_close_handler(std::function<bool()> handler) override { close_handler_ = std::move(handler); }
  // Any thread.
  void bring_to_front() override;

  // Shows the window, then creates the web view and loads the page. A missing WebView2 runtime is logged
  // and the window says so in its title (the UI stays reachable from a browser at the printed address).
  void load_and_show(const std::string& url);

  void request_close();
  void minimize();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  [[nodiscard]] bool is_maximized() const;
  [[nodiscard]] bool is_fullscreen() const { return fullscreen_; }
  void set_fullscreen(bool value);
  void start_dragging();
  void save_state();

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void fit_web_view();
  void report_size();
  [[nodiscard]] int scale(int logical) const;
  [[nodiscard]] int unscale(int physical) const;
  [[nodiscard]] WindowState current_state() const;
  void on_web_view_ready(ICoreWebView2Controller* controller);

  AppContext& ctx_;
  WindowConfig config_;
  std::function<void()> run_tasks_;
  std::function<bool()> close_handler_;
  HWND hwnd_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* web_view_ = nullptr;
  std::wstring url_;
  std::string origin_;
  bool fullscreen_ = false;
  WINDOWPLACEMENT before_fullscreen_{};
  std::string last_resize_payload_;
};

}  // namespace talven::shell::webview2
