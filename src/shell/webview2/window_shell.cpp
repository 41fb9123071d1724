// Window mode on Windows: the thread that runs the message loop is the UI thread; tasks posted from other
// threads wait in a queue and run when the window receives kRunTasksMessage.
// UNTESTED (see main_window.hpp). Left out here compared with the Linux window: the application menu
// (plugin:menu|set_app_menu answers null and shows none) and the save dialog (it rejects, so the page
// falls back to its browser download).
#include <windows.h>

#include <deque>
#include <mutex>
#include <optional>

#include "lib/settings.hpp"
#include "shell/webview2/main_window.hpp"
#include "utils/platform/windows/win_base.hpp"

namespace talven::shell {

namespace {

using platform::win::narrow;
using platform::win::widen;

class Win32UiThread final : public UiThread {
 public:
  void attach(HWND hwnd) {
    std::lock_guard lock(mutex_);
    hwnd_ = hwnd;
    if (!queue_.empty()) ::PostMessageW(hwnd_, webview2::kRunTasksMessage, 0, 0);
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (hwnd_ != nullptr) ::PostMessageW(hwnd_, webview2::kRunTasksMessage, 0, 0);
  }
  void run_queued() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  HWND hwnd_ = nullptr;
};

std::optional<std::string> read_clipboard(HWND owner) {
  if (!::OpenClipboard(owner)) return std::nullopt;
  std::optional<std::string> text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = narrow(chars);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

bool write_clipboard(HWND owner, const std::string& utf8) {
  std::wstring wide = widen(utf8);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (memory == nullptr) return false;
  auto* chars = static_cast<wchar_t*>(::GlobalLock(memory));
  wide.copy(chars, wide.size());
  chars[wide.size()] = L'\0';
  ::GlobalUnlock(memory);
  if (!::OpenClipboard(owner)) {
    ::GlobalFree(memory);
    return false;
  }
  ::EmptyClipboard();
  bool ok = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  if (!ok) ::GlobalFree(memory);  // the clipboard owns it only on success
  ::CloseClipboard();
  return ok;
}

class Win32WindowShell final : public WindowShell {
 public:
  Win32WindowShell(AppContext& ctx, const WindowConfig& config)
      : window_(ctx, config, [this] { ui_.run_queued(); }) {
    ui_.attach(window_.hwnd());
  }

  [[nodiscard]] bool created() const { return window_.created(); }
  UiThread& ui_thread() override { return ui_; }
  MainWindow& main_window() override { return window_; }

  void register_plugins(PluginRegistry& registry, AppContext&) override {
    auto on_ui = [this](std::function<bindings::Reply(webview2::Win32MainWindow&, const Json&)> action) -> PluginHandler {
      return [this, action](const Json& args, PluginDone done) {
        ui_.post([this, action, args, done = std::move(done)] { done(action(window_, args)); });
      };
    };
    auto simple = [&](const char* name, void (webview2::Win32MainWindow::*method)()) {
      registry.add(name, on_ui([method](webview2::Win32MainWindow& w, const Json&) {
                     (w.*method)();
                     return bindings::Reply(Json(nullptr));
                   }));
    };
    simple("window|close", &webview2::Win32MainWindow::request_close);
    simple("window|minimize", &webview2::Win32MainWindow::minimize);
    simple("window|maximize", &webview2::Win32MainWindow::maximize);
    simple("window|unmaximize", &webview2::Win32MainWindow::unmaximize);
    simple("window|toggle_maximize", &webview2::Win32MainWindow::toggle_maximize);
    simple("window|start_dragging", &webview2::Win32MainWindow::start_dragging);
    registry.add("window|set_focus", on_ui([](webview2::Win32MainWindow& w, const Json&) {
                   w.bring_to_front();
                   return bindings::Reply(Json(nullptr));
                 }));
    registry.add("window|is_maximized",
                 on_ui([](webview2::Win32MainWindow& w, const Json&) { return bindings::Reply(Json(w.is_maximized())); }));
    registry.add("window|is_fullscreen",
                 on_ui([](webview2::Win32MainWindow& w, const Json&) { return bindings::Reply(Json(w.is_fullscreen())); }));
    registry.add("window|set_fullscreen", on_ui([](webview2::Win32MainWindow& w, const Json& args) {
                   if (!args.is_object() || !args.contains("value") || !args["value"].is_boolean()) {
                     return bindings::reject_text("invalid args `value` for plugin `window|set_fullscreen`: expected a boolean");
                   }
                   w.set_fullscreen(args["value"].get<bool>());
                   return bindings::Reply(Json(nullptr));
                 }));
    // Message boxes: Yes/No for ask, OK/Cancel for confirm; closing the box is the negative answer.
    const std::pair<const char*, UINT> boxes[] = {
        {"dialog|message", MB_OK}, {"dialog|ask", MB_YESNO}, {"dialog|confirm", MB_OKCANCEL}};
    for (const auto& [name, buttons] : boxes) {
      std::string plugin = name;
      UINT kind = buttons;
      registry.add(plugin, on_ui([plugin, kind](webview2::Win32MainWindow& w, const Json& args) {
                     if (!args.is_object() || !args.contains("message") || !args["message"].is_string()) {
                       return bindings::reject_text("invalid args `message` for plugin `" + plugin + "`: expected text");
                     }
                     std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                                                                                            : std::string(kProductName);
                     UINT icon = MB_ICONINFORMATION;
                     std::string level = args.contains("kind") && args["kind"].is_string() ? args["kind"].get<std::string>() : "";
                     if (level == "warning") icon = MB_ICONWARNING;
                     if (level == "error") icon = MB_ICONERROR;
                     if (kind != MB_OK) icon = MB_ICONQUESTION;
                     int answer = ::MessageBoxW(w.hwnd(), widen(args["message"].get<std::string>()).c_str(),
                                                widen(title).c_str(), kind | icon);
                     if (kind == MB_OK) return bindings::Reply(Json(nullptr));
                     return bindings::Reply(Json(answer == IDYES || answer == IDOK));
                   }));
    }
    registry.add("clipboard|read_text", on_ui([](webview2::Win32MainWindow& w, const Json&) {
                   auto text = read_clipboard(w.hwnd());
                   return bindings::Reply(text ? Json(*text) : Json(nullptr));
                 }));
    registry.add("clipboard|write_text", on_ui([](webview2::Win32MainWindow& w, const Json& args) {
                   if (!args.is_object() || !args.contains("text") || !args["text"].is_string()) {
                     return bindings::reject_text("invalid args `text` for plugin `clipboard|write_text`: expected text");
                   }
                   if (!write_clipboard(w.hwnd(), args["text"].get<std::string>())) {
                     return bindings::reject_text("the clipboard is in use by another program");
                   }
                   return bindings::Reply(Json(nullptr));
                 }));
  }

  // A GUI program receives no console signals; a log-off or shut-down ends it through WM_ENDSESSION,
  // which the default window procedure answers. The explicit clean-up runs through quit_app.
  void on_termination_signal(std::function<void()> handler) override { termination_ = std::move(handler); }

  void run(const std::string& url) override {
    window_.load_and_show(url);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

 private:
  Win32UiThread ui_;
  webview2::Win32MainWindow window_;
  std::function<void()> termination_;
};

}  // namespace

std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(AppContext& ctx, const WindowConfig& config) {
  // Sizes in logical pixels scale with each monitor's DPI.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return std::unexpected(std::string("cannot initialise COM for the web view"));
  }
  auto shell = std::make_unique<Win32WindowShell>(ctx, config);
  if (!shell->created()) return std::unexpected("cannot create the window: " + platform::win::last_error_text());
  return std::unique_ptr<WindowShell>(std::move(shell));
}

}  // namespace talven::shell
