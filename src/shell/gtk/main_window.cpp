#include "shell/gtk/main_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <boost/url/parse.hpp>

#include <thread>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/settings.hpp"
#include "shell/opener.hpp"

namespace talven::shell::gtk {

namespace {

// Written this long after the last change, so a drag across the screen is one write, not hundreds.
constexpr guint kStateSaveDelayMs = 400;

bool is_local_web_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// True when at least a corner of the window's top edge would be on some monitor: a position saved on a
// monitor that is gone would otherwise put the window where nobody can see it.
bool position_visible(int x, int y, int width) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    int left = std::max(x, area.x);
    int right = std::min(x + width, area.x + area.width);
    if (right - left >= 40 && y >= area.y && y + 20 <= area.y + area.height) return true;
  }
  return false;
}

}  // namespace

GtkMainWindow::GtkMainWindow(AppContext& ctx, UiThread& ui, WindowConfig config)
    : ctx_(ctx), ui_(ui), config_(std::move(config)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_widget_set_name(window_, std::string(kMainWindowLabel).c_str());
  gtk_window_set_title(w, std::string(kProductName).c_str());
  gtk_window_set_default_size(w, kWindowDefaultWidth, kWindowDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, TRUE);
  // The page draws its own title bar with a drag region (and, on Windows, the window buttons).
  gtk_window_set_decorated(w, FALSE);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  build_web_view();
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  restore_state();

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state_event), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
}

GtkMainWindow::~GtkMainWindow() {
  *alive_token_ = false;
  drop_hidden_menu();
  if (save_timer_ != 0) g_source_remove(save_timer_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(window_);
  }
}

void GtkMainWindow::build_web_view() {
  WebKitWebContext* context = nullptr;
  if (!config_.app_data_dir.empty()) {
    // The page's own storage (the theme it keeps in localStorage) lives with the rest of the
    // application's data, not in a folder WebKit would name after the executable.
    auto data = (config_.app_data_dir / "webview" / "data").string();
    auto cache = (config_.app_data_dir / "webview" / "cache").string();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new_ephemeral();
  }
  web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);

  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "button-release-event", G_CALLBACK(on_button_press), this);
}

void GtkMainWindow::restore_state() {
  if (config_.app_data_dir.empty()) return;
  auto saved = load_window_state(config_.app_data_dir / kWindowStateFileName, kMainWindowLabel);
  if (!saved) return;
  GtkWindow* w = GTK_WINDOW(window_);
  normal_ = *saved;
  gtk_window_set_default_size(w, saved->width, saved->height);
  if (saved->x && saved->y && position_visible(*saved->x, *saved->y, saved->width)) {
    gtk_window_set_position(w, GTK_WIN_POS_NONE);
    gtk_window_move(w, *saved->x, *saved->y);
  } else {
    normal_.x.reset();
    normal_.y.reset();
  }
  if (saved->maximized) gtk_window_maximize(w);
  if (saved->fullscreen) gtk_window_fullscreen(w);
  gtk_window_set_decorated(w, saved->decorations ? TRUE : FALSE);
  start_visible_ = saved->visible;
}

void GtkMainWindow::set_close_handler(std::function<bool()> handler) { close_handler_ = std::move(handler); }

void GtkMainWindow::load_and_show(const std::string& url) {
  url_ = url;
  if (auto parsed = boost::urls::parse_uri(url)) {
    origin_ = std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_authority());
  }
  webkit_web_view_load_uri(web_view_, url.c_str());
  gtk_widget_show(box_);
  gtk_widget_show(GTK_WIDGET(web_view_));
  if (start_visible_) {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

void GtkMainWindow::bring_to_front() {
  std::weak_ptr<bool> alive = alive_token_;
  ui_.post([this, alive] {
    auto token = alive.lock();
    if (!token || !*token || window_ == nullptr) return;
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_widget_show(window_);
    gtk_window_deiconify(w);
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // Window managers refuse focus requests without a recent time stamp (focus-stealing prevention);
    // the X server's current time is as recent as it gets.
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
#endif
    gtk_window_present_with_time(w, time);
  });
}

void GtkMainWindow::request_close() {
  if (window_ == nullptr) return;
  bool proceed = close_handler_ ? close_handler_() : true;
  if (!proceed) return;
  save_state();
  gtk_widget_destroy(window_);
}

gboolean GtkMainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  bool proceed = self->close_handler_ ? self->close_handler_() : true;
  if (!proceed) return TRUE;  // the window stays
  self->save_state();
  return FALSE;
}

void GtkMainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (self->save_timer_ != 0) {
    g_source_remove(self->save_timer_);
    self->save_timer_ = 0;
  }
  self->window_ = nullptr;
  self->web_view_ = nullptr;
  self->menu_bar_ = nullptr;
  self->accelerators_ = nullptr;
  self->drop_hidden_menu();
  if (self->destroyed_handler_) self->destroyed_handler_();
}

void GtkMainWindow::minimize() {
  if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkMainWindow::maximize() {
  if (window_ != nullptr) gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkMainWindow::unmaximize() {
  if (window_ != nullptr) gtk_window_unmaximize(GTK_WINDOW(window_));
}

void GtkMainWindow::toggle_maximize() {
  if (is_maximized()) {
    unmaximize();
  } else {
    maximize();
  }
}

bool GtkMainWindow::is_maximized() const {
  return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_));
}

void GtkMainWindow::set_fullscreen(bool value) {
  if (window_ == nullptr) return;
  if (value) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
}

void GtkMainWindow::start_dragging() {
  if (window_ == nullptr) return;
  // The drag continues the press that is still held in the page's title bar; with none held there is
  // nothing to drag (starting a move then would leave the window stuck to the pointer).
  if (!last_press_) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_->button), last_press_->x_root,
                             last_press_->y_root, last_press_->time);
  last_press_.reset();
}

gboolean GtkMainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self->last_press_ = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                              event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    self->last_press_.reset();
  }
  return FALSE;  // the page gets the click as usual
}

void GtkMainWindow::set_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators) {
  if (window_ == nullptr) {
    if (menu_bar != nullptr) {
      gtk_widget_destroy(menu_bar);
      g_object_unref(menu_bar);
    }
    if (accelerators != nullptr) g_object_unref(accelerators);
    return;
  }
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  menu_bar_ = nullptr;
  drop_hidden_menu();
  if (accelerators_ != nullptr) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_);
    g_object_unref(accelerators_);
  }
  accelerators_ = accelerators;
  if (menu_bar != nullptr && GTK_IS_MENU_BAR(menu_bar)) {
    menu_bar_ = menu_bar;
    gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
    g_object_unref(menu_bar_);  // the box holds it now
    gtk_widget_show_all(menu_bar_);
  } else if (menu_bar != nullptr) {
    // Shows the items (their accelerators need them visible), not the menu itself.
    hidden_menu_ = menu_bar;
    gtk_widget_show_all(hidden_menu_);
  }
  if (accelerators_ != nullptr) gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_);
}

void GtkMainWindow::drop_hidden_menu() {
  if (hidden_menu_ == nullptr) return;
  gtk_widget_destroy(hidden_menu_);
  g_object_unref(hidden_menu_);
  hidden_menu_ = nullptr;
}

WindowState GtkMainWindow::current_state() const {
  WindowState s = normal_;
  s.maximized = maximized_;
  s.fullscreen = fullscreen_;
  if (window_ != nullptr) {
    s.visible = gtk_widget_get_visible(window_);
    s.decorations = gtk_window_get_decorated(GTK_WINDOW(window_));
  }
  return s;
}

void GtkMainWindow::save_state() {
  if (save_timer_ != 0) {
    g_source_remove(save_timer_);
    save_timer_ = 0;
  }
  if (config_.app_data_dir.empty() || window_ == nullptr) return;
  auto saved = save_window_state(config_.app_data_dir / kWindowStateFileName, kMainWindowLabel, current_state());
  if (!saved) logging::get(log_target::kApp).warn("Failed to save the window state: {}", saved.error());
}

gboolean GtkMainWindow::on_save_timer(gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  self->save_timer_ = 0;
  self->save_state();
  return G_SOURCE_REMOVE;
}

void GtkMainWindow::state_changed() {
  report_size();
  if (config_.app_data_dir.empty()) return;
  if (save_timer_ != 0) g_source_remove(save_timer_);
  save_timer_ = g_timeout_add(kStateSaveDelayMs, on_save_timer, this);
}

void GtkMainWindow::report_size() {
  if (window_ == nullptr) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  Json payload = Json::object();
  payload["width"] = width;
  payload["height"] = height;
  payload["maximized"] = maximized_;
  payload["fullscreen"] = fullscreen_;
  std::string text = dump_compact(payload);
  if (text == last_resize_payload_) return;
  last_resize_payload_ = text;
  ctx_.emit("window-resized", payload);
}

gboolean GtkMainWindow::on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->maximized_ && !self->fullscreen_) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(GTK_WINDOW(self->window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(self->window_), &width, &height);
    self->normal_.x = x;
    self->normal_.y = y;
    self->normal_.width = std::max(width, kWindowMinWidth);
    self->normal_.height = std::max(height, kWindowMinHeight);
  }
  self->state_changed();
  return FALSE;
}

gboolean GtkMainWindow::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  constexpr auto kTracked = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  if ((event->changed_mask & kTracked) != 0) {
    self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    self->state_changed();
  }
  return FALSE;
}

void GtkMainWindow::on_active_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (self->window_ == nullptr) return;
  Json payload = Json::object();
  payload["focused"] = gtk_window_is_active(GTK_WINDOW(self->window_)) != FALSE;
  self->ctx_.emit("window-focus-changed", payload);
}

bool GtkMainWindow::is_app_url(const std::string& uri) const {
  return !origin_.empty() && (uri == origin_ || uri.starts_with(origin_ + "/") || uri.starts_with(origin_ + "#") ||
                              uri.starts_with(origin_ + "?"));
}

void GtkMainWindow::open_outside(const std::string& url) {
  // The opener may take a moment (it waits briefly for a quick failure): never on the UI thread.
  std::thread([settings = ctx_.settings(), url] {
    if (auto opened = open_url(settings, url); !opened) {
      logging::get(log_target::kApp).warn("Could not open a link outside the window: {}", opened.error());
    }
  }).detach();
}

gboolean GtkMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw_uri != nullptr ? raw_uri : "";
  auto parsed = boost::urls::parse_uri(uri);
  std::string scheme = parsed ? std::string(parsed->scheme()) : std::string();

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // target="_blank" and window.open: there is one window; links open in the browser.
    webkit_policy_decision_ignore(decision);
    self->open_outside(uri);
    return TRUE;
  }
  if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript") return FALSE;
  if (scheme == "file") {
    // A file dropped where the page does not take it would replace the UI with the file.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (self->is_app_url(uri) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD) {
    // The page drops the token from its address once read, so a plain reload could no longer reach the
    // backend: load the address with the token instead.
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(self->web_view_, self->url_.c_str());
    return TRUE;
  }
  bool local = parsed && (scheme == "http" || scheme == "https") && is_local_web_host(parsed->encoded_host());
  if (local) return FALSE;  // the UI itself and the projects' previews on localhost
  auto nav = webkit_navigation_action_get_navigation_type(action);
  if (nav == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || webkit_navigation_action_is_user_gesture(action)) {
    // A link the user followed to the web must not replace the application: the browser shows it.
    webkit_policy_decision_ignore(decision);
    self->open_outside(uri);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkMainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr) self->open_outside(uri);
  return nullptr;
}

void GtkMainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) logging::get(log_target::kApp).info("Main window page loaded");
}

void GtkMainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  logging::get(log_target::kApp)
      .warn("The web view's process ended ({}); loading the UI again",
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or ended");
  if (self->web_view_ != nullptr && !self->url_.empty()) webkit_web_view_load_uri(self->web_view_, self->url_.c_str());
}

}  // namespace talven::shell::gtk
