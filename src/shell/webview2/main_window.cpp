// UNTESTED (see main_window.hpp): written against the WebView2 SDK's documented interfaces.
#include "shell/webview2/main_window.hpp"

#include <windowsx.h>

#include <atomic>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/settings.hpp"
#include "shell/opener.hpp"
#include "utils/platform/windows/win_base.hpp"

namespace talven::shell::webview2 {

namespace {

constexpr wchar_t kWindowClass[] = L"dev.talven.desktop.main";

// A completion or event handler for WebView2 from a lambda: the SDK's handler interfaces all have one
// Invoke method after IUnknown.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class... Args, class Fn>
Interface* make_handler(Fn fn) {
  return new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::move(fn)));
}

std::string take_co_string(LPWSTR text) {
  std::string out = text != nullptr ? platform::win::narrow(text) : std::string();
  if (text != nullptr) ::CoTaskMemFree(text);
  return out;
}

bool is_local_web_url(const std::string& uri) {
  for (const char* prefix : {"http://localhost:", "http://127.0.0.1:", "http://localhost/", "http://127.0.0.1/"}) {
    if (uri.starts_with(prefix)) return true;
  }
  return false;
}

void open_outside(const Settings& settings, const std::string& url) {
  if (auto opened = open_url(settings, url); !opened) {
    logging::get(log_target::kApp).warn("Could not open a link outside the window: {}", opened.error());
  }
}

}  // namespace

Win32MainWindow::Win32MainWindow(AppContext& ctx, WindowConfig config, std::function<void()> run_tasks)
    : ctx_(ctx), config_(std::move(config)), run_tasks_(std::move(run_tasks)) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kWindowClass;
  ::RegisterClassExW(&wc);

  WindowState state;
  if (!config_.app_data_dir.empty()) {
    if (auto saved = load_window_state(config_.app_data_dir / kWindowStateFileName, kMainWindowLabel)) state = *saved;
  }
  // No caption and no system frame, but a sizing border: resizable, maximisable, minimisable.
  DWORD style = WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;
  if (state.decorations) style |= WS_CAPTION;
  hwnd_ = ::CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, platform::win::widen(kProductName).c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return;
  int width = scale(state.width);
  int height = scale(state.height);
  int x = 0;
  int y = 0;
  if (state.x && state.y) {
    x = scale(*state.x);
    y = scale(*state.y);
  } else {
    // Centred on the work area of the monitor the window is on.
    MONITORINFO info{sizeof(MONITORINFO)};
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &info);
    x = info.rcWork.left + ((info.rcWork.right - info.rcWork.left) - width) / 2;
    y = info.rcWork.top + ((info.rcWork.bottom - info.rcWork.top) - height) / 2;
  }
  ::SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (state.maximized) ::ShowWindow(hwnd_, SW_MAXIMIZE);
  if (state.fullscreen) set_fullscreen(true);
}

Win32MainWindow::~Win32MainWindow() {
  if (controller_ != nullptr) {
    controller_->Close();
    controller_->Release();
  }
  if (web_view_ != nullptr) web_view_->Release();
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

int Win32MainWindow::scale(int logical) const {
  UINT dpi = hwnd_ != nullptr ? ::GetDpiForWindow(hwnd_) : 96;
  return ::MulDiv(logical, static_cast<int>(dpi), 96);
}

int Win32MainWindow::unscale(int physical) const {
  UINT dpi = hwnd_ != nullptr ? ::GetDpiForWindow(hwnd_) : 96;
  return ::MulDiv(physical, 96, static_cast<int>(dpi));
}

void Win32MainWindow::load_and_show(const std::string& url) {
  if (hwnd_ == nullptr) return;
  url_ = platform::win::widen(url);
  if (auto scheme_end = url.find("://"); scheme_end != std::string::npos) {
    origin_ = url.substr(0, url.find_first_of("/#?", scheme_end + 3));
  }
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetForegroundWindow(hwnd_);
  std::wstring user_data;
  if (!config_.app_data_dir.empty()) user_data = (config_.app_data_dir / "webview").wstring();
  auto* on_environment = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                      ICoreWebView2Environment*>([this](HRESULT hr, ICoreWebView2Environment* env) {
    if (FAILED(hr) || env == nullptr) {
      logging::get(log_target::kApp).error("WebView2 could not start (HRESULT {:#x})", static_cast<unsigned>(hr));
      return S_OK;
    }
    auto* on_controller = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                       ICoreWebView2Controller*>([this](HRESULT hr2, ICoreWebView2Controller* controller) {
      if (SUCCEEDED(hr2) && controller != nullptr) on_web_view_ready(controller);
      return S_OK;
    });
    env->CreateCoreWebView2Controller(hwnd_, on_controller);
    on_controller->Release();
    return S_OK;
  });
  HRESULT hr = ::CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data.empty() ? nullptr : user_data.c_str(),
                                                          nullptr, on_environment);
  on_environment->Release();
  if (FAILED(hr)) {
    logging::get(log_target::kApp).error("WebView2 runtime not found (HRESULT {:#x})", static_cast<unsigned>(hr));
  }
}

void Win32MainWindow::on_web_view_ready(ICoreWebView2Controller* controller) {
  controller_ = controller;
  controller_->AddRef();
  controller_->get_CoreWebView2(&web_view_);
  if (web_view_ == nullptr) return;
  EventRegistrationToken token{};
  // target="_blank" and window.open: one window; links open in the browser.
  web_view_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            args->put_Handled(TRUE);
            open_outside(ctx_.settings(), take_co_string(uri));
            return S_OK;
          }),
      &token);
  // A link the user follows to the web, or a dropped file, must not replace the application.
  web_view_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR raw = nullptr;
            args->get_Uri(&raw);
            std::string uri = take_co_string(raw);
            if (uri.starts_with(origin_) || is_local_web_url(uri) || uri.starts_with("about:")) return S_OK;
            args->put_Cancel(TRUE);
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            if (user && (uri.starts_with("http://") || uri.starts_with("https://"))) open_outside(ctx_.settings(), uri);
            return S_OK;
          }),
      &token);
  web_view_->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            logging::get(log_target::kApp).info("Main window page loaded");
            return S_OK;
          }),
      &token);
  fit_web_view();
  web_view_->Navigate(url_.c_str());
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Win32MainWindow::fit_web_view() {
  if (controller_ == nullptr) return;
  RECT bounds;
  ::GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

void Win32MainWindow::bring_to_front() {
  HWND hwnd = hwnd_;
  if (hwnd == nullptr) return;
  // Safe from any thread: these post to the window's thread.
  if (::IsIconic(hwnd)) ::ShowWindowAsync(hwnd, SW_RESTORE);
  ::ShowWindowAsync(hwnd, SW_SHOW);
  ::SetForegroundWindow(hwnd);
}

void Win32MainWindow::request_close() {
  if (hwnd_ != nullptr) ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}
void Win32MainWindow::minimize() { ::ShowWindow(hwnd_, SW_MINIMIZE); }
void Win32MainWindow::maximize() { ::ShowWindow(hwnd_, SW_MAXIMIZE); }
void Win32MainWindow::unmaximize() { ::ShowWindow(hwnd_, SW_RESTORE); }
void Win32MainWindow::toggle_maximize() { ::ShowWindow(hwnd_, is_maximized() ? SW_RESTORE : SW_MAXIMIZE); }
bool Win32MainWindow::is_maximized() const { return hwnd_ != nullptr && ::IsZoomed(hwnd_) != FALSE; }

void Win32MainWindow::set_fullscreen(bool value) {
  if (hwnd_ == nullptr || value == fullscreen_) return;
  LONG_PTR style = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
  if (value) {
    before_fullscreen_.length = sizeof before_fullscreen_;
    ::GetWindowPlacement(hwnd_, &before_fullscreen_);
    MONITORINFO info{sizeof(MONITORINFO)};
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME));
    ::SetWindowPos(hwnd_, HWND_TOP, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                   info.rcMonitor.bottom - info.rcMonitor.top, SWP_FRAMECHANGED);
  } else {
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, style | WS_THICKFRAME);
    ::SetWindowPlacement(hwnd_, &before_fullscreen_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  fullscreen_ = value;
  report_size();
}

void Win32MainWindow::start_dragging() {
  // The press in the page's title bar is still held: hand it to the system's move loop.
  ::ReleaseCapture();
  ::SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

WindowState Win32MainWindow::current_state() const {
  WindowState s;
  WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT)};
  if (fullscreen_) {
    placement = before_fullscreen_;
  } else {
    ::GetWindowPlacement(hwnd_, &placement);
  }
  const RECT& r = placement.rcNormalPosition;
  s.width = unscale(r.right - r.left);
  s.height = unscale(r.bottom - r.top);
  s.x = unscale(r.left);
  s.y = unscale(r.top);
  s.maximized = is_maximized();
  s.fullscreen = fullscreen_;
  s.visible = ::IsWindowVisible(hwnd_) != FALSE;
  s.decorations = (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  return s;
}

void Win32MainWindow::save_state() {
  if (config_.app_data_dir.empty() || hwnd_ == nullptr) return;
  auto saved = save_window_state(config_.app_data_dir / kWindowStateFileName, kMainWindowLabel, current_state());
  if (!saved) logging::get(log_target::kApp).warn("Failed to save the window state: {}", saved.error());
}

void Win32MainWindow::report_size() {
  RECT r;
  ::GetClientRect(hwnd_, &r);
  Json payload = Json::object();
  payload["width"] = unscale(r.right - r.left);
  payload["height"] = unscale(r.bottom - r.top);
  payload["maximized"] = is_maximized();
  payload["fullscreen"] = fullscreen_;
  std::string text = dump_compact(payload);
  if (text == last_resize_payload_) return;
  last_resize_payload_ = text;
  ctx_.emit("window-resized", payload);
}

LRESULT CALLBACK Win32MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wp, lp);
  if (self->hwnd_ == nullptr) self->hwnd_ = hwnd;
  return self->handle(msg, wp, lp);
}

LRESULT Win32MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kRunTasksMessage:
      if (run_tasks_) run_tasks_();
      return 0;
    case WM_NCCALCSIZE:
      // No caption: the client area covers the whole window, the sizing border stays usable.
      if (wp == TRUE && (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return 0;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = scale(kWindowMinWidth);
      info->ptMinTrackSize.y = scale(kWindowMinHeight);
      return 0;
    }
    case WM_SIZE:
      fit_web_view();
      report_size();
      return 0;
    case WM_ACTIVATE: {
      Json payload = Json::object();
      payload["focused"] = LOWORD(wp) != WA_INACTIVE;
      ctx_.emit("window-focus-changed", payload);
      break;
    }
    case WM_CLOSE:
      // The close handling of the start-up hook decides: confirm-quit (the window stays) or close.
      if (close_handler_ && !close_handler_()) return 0;
      save_state();
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      hwnd_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace talven::shell::webview2
