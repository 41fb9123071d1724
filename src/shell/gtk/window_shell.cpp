// Window mode on Linux: GTK 3 runs its main loop on the main thread, which is also the UI thread the four
// UI-thread commands run on.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>

#include "lib/settings.hpp"
#include "shell/gtk/gtk_ui_thread.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/window_plugins.hpp"
#include "shell/window.hpp"

namespace talven::shell {

namespace {

class GtkWindowShell final : public WindowShell {
 public:
  GtkWindowShell(AppContext& ctx, const WindowConfig& config)
      : ui_(std::make_shared<gtk::GtkUiThread>()), window_(std::make_unique<gtk::GtkMainWindow>(ctx, *ui_, config)) {}

  ~GtkWindowShell() override {
    for (guint id : signal_sources_) g_source_remove(id);
  }

  UiThread& ui_thread() override { return *ui_; }
  MainWindow& main_window() override { return *window_; }

  void register_plugins(PluginRegistry& registry, AppContext& ctx) override {
    gtk::register_window_plugins(registry, ctx, *window_, ui_);
  }

  void on_termination_signal(std::function<void()> handler) override {
    termination_ = std::move(handler);
    for (int sig : {SIGINT, SIGTERM}) signal_sources_.push_back(g_unix_signal_add(sig, on_signal, this));
  }

  void run(const std::string& url) override {
    window_->on_destroyed([] { gtk_main_quit(); });
    window_->load_and_show(url);
    if (window_->alive()) gtk_main();
  }

 private:
  static gboolean on_signal(gpointer data) {
    auto* self = static_cast<GtkWindowShell*>(data);
    // The window keeps its geometry however the application ends.
    self->window_->save_state();
    if (self->termination_) self->termination_();
    return G_SOURCE_CONTINUE;
  }

  std::shared_ptr<gtk::GtkUiThread> ui_;
  std::unique_ptr<gtk::GtkMainWindow> window_;
  std::function<void()> termination_;
  std::vector<guint> signal_sources_;
};

}  // namespace

std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(AppContext& ctx, const WindowConfig& config) {
  // The desktop matches windows and notifications to the application's desktop entry by this name.
  g_set_prgname(std::string(kAppIdentifier).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string where = display != nullptr && *display != '\0'   ? std::string(" \"") + display + "\""
                        : wayland != nullptr && *wayland != '\0' ? std::string(" \"") + wayland + "\""
                                                                  : std::string();
    return std::unexpected("cannot open display" + where);
  }
  gdk_set_program_class(std::string(kAppIdentifier).c_str());
  return std::unique_ptr<WindowShell>(std::make_unique<GtkWindowShell>(ctx, config));
}

}  // namespace talven::shell
