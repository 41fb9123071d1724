#pragma once
// The main window on Linux: a GTK 3 window holding the application menu bar (empty until the page sets
// one) above a WebKitGTK view of the IPC server's origin. Everything here runs on the UI thread unless
// said otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "lib/context.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window.hpp"
#include "shell/window_state.hpp"

namespace talven::shell::gtk {

class GtkMainWindow final : public MainWindow {
 public:
  GtkMainWindow(AppContext& ctx, UiThread& ui, WindowConfig config);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  void set_close_handler(std::function<bool()> handler) override;
  // Any thread.
  void bring_to_front() override;

  // Loads the page (the server origin with the token in the fragment) and shows the window, unless the
  // saved state says it was hidden.
  void load_and_show(const std::string& url);
  // Called once the window has been destroyed (a close that went ahead).
  void on_destroyed(std::function<void()> handler) { destroyed_handler_ = std::move(handler); }

  [[nodiscard]] bool alive() const { return window_ != nullptr; }
  // Expires when this object is destroyed: work queued for the UI thread checks it first.
  [[nodiscard]] std::weak_ptr<bool> liveness() const { return alive_token_; }
  [[nodiscard]] GtkWindow* gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }
  [[nodiscard]] WebKitWebView* web_view() const { return web_view_; }

  // A close request, as the window manager's close button makes: it goes through the close handler.
  void request_close();
  void minimize();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  [[nodiscard]] bool is_maximized() const;
  [[nodiscard]] bool is_fullscreen() const { return fullscreen_; }
  void set_fullscreen(bool value);
  // Moves the window with the pointer, from the press that started the drag in the page's title bar.
  void start_dragging();
  // Replaces the menu (null: none) and its keyboard accelerators, taking over one reference of each. A
  // GtkMenuBar is shown above the page; a GtkMenu is kept out of sight for its accelerators only.
  void set_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators);
  // The page draws the title bar (and shows the application menu in it): the window has no decorations.
  [[nodiscard]] bool page_draws_title_bar() const {
    return window_ != nullptr && !gtk_window_get_decorated(GTK_WINDOW(window_));
  }
  // The menu bar packed above the page, if any (tests look for the strip it would take).
  [[nodiscard]] GtkWidget* shown_menu_bar() const { return menu_bar_; }
  // The application menu's top level, shown or not.
  [[nodiscard]] GtkWidget* application_menu() const { return menu_bar_ != nullptr ? menu_bar_ : hidden_menu_; }

  [[nodiscard]] WindowState current_state() const;
  // Writes the window state file now (it is also written shortly after every change).
  void save_state();

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_save_timer(gpointer self);

  void build_web_view();
  void restore_state();
  void state_changed();
  void report_size();
  void open_outside(const std::string& url);
  [[nodiscard]] bool is_app_url(const std::string& uri) const;

  AppContext& ctx_;
  UiThread& ui_;
  WindowConfig config_;
  std::shared_ptr<bool> alive_token_ = std::make_shared<bool>(true);

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* hidden_menu_ = nullptr;  // owned reference, never packed
  void drop_hidden_menu();
  GtkAccelGroup* accelerators_ = nullptr;
  WebKitWebView* web_view_ = nullptr;

  std::function<bool()> close_handler_;
  std::function<void()> destroyed_handler_;
  std::string url_;
  std::string origin_;

  WindowState normal_;  // the last geometry seen while neither maximised nor full screen
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool start_visible_ = true;
  guint save_timer_ = 0;
  std::string last_resize_payload_;

  struct Press {
    guint button;
    gint x_root;
    gint y_root;
    guint32 time;
  };
  std::optional<Press> last_press_;
};

}  // namespace talven::shell::gtk
