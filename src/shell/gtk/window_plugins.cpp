#include "shell/gtk/window_plugins.hpp"

#include "shell/gtk/app_menu.hpp"
#include "shell/gtk/clipboard.hpp"
#include "shell/gtk/dialogs.hpp"

namespace talven::shell::gtk {

namespace {

using UiAction = std::function<void(GtkMainWindow& window, const Json& args, PluginDone done)>;

// Runs `action` on the UI thread while the window lives; once it is gone the call is answered with
// `when_closed` (a value for queries, a rejection for actions that need the window).
PluginHandler on_ui(const std::shared_ptr<UiThread>& ui, GtkMainWindow& window, bindings::Reply when_closed,
                    UiAction action) {
  GtkMainWindow* w = &window;
  std::weak_ptr<bool> alive = window.liveness();
  return [ui, w, alive, when_closed, action](const Json& args, PluginDone done) {
    ui->post([w, alive, when_closed, action, args, done = std::move(done)]() mutable {
      auto token = alive.lock();
      if (!token || !*token || !w->alive()) {
        done(when_closed);
        return;
      }
      action(*w, args, std::move(done));
    });
  };
}

void reply_null(const PluginDone& done) { done(bindings::Reply(Json(nullptr))); }

}  // namespace

void register_window_plugins(PluginRegistry& registry, AppContext& ctx, GtkMainWindow& window,
                             std::shared_ptr<UiThread> ui) {
  const bindings::Reply null_reply(Json(nullptr));
  const bindings::Reply false_reply(Json(false));
  auto closed = [](std::string_view name) { return bindings::reject_text("plugin `" + std::string(name) + "`: the window is closed"); };

  auto simple = [&](const char* name, void (GtkMainWindow::*method)()) {
    registry.add(name, on_ui(ui, window, null_reply, [method](GtkMainWindow& w, const Json&, PluginDone done) {
                   (w.*method)();
                   reply_null(done);
                 }));
  };
  // A close request: the close handling of the start-up hook decides (confirm-quit, or the close goes on).
  simple("window|close", &GtkMainWindow::request_close);
  simple("window|minimize", &GtkMainWindow::minimize);
  simple("window|maximize", &GtkMainWindow::maximize);
  simple("window|unmaximize", &GtkMainWindow::unmaximize);
  simple("window|toggle_maximize", &GtkMainWindow::toggle_maximize);
  simple("window|start_dragging", &GtkMainWindow::start_dragging);
  registry.add("window|set_focus", on_ui(ui, window, null_reply, [](GtkMainWindow& w, const Json&, PluginDone done) {
                 w.bring_to_front();
                 reply_null(done);
               }));
  registry.add("window|is_maximized", on_ui(ui, window, false_reply, [](GtkMainWindow& w, const Json&, PluginDone done) {
                 done(bindings::Reply(Json(w.is_maximized())));
               }));
  registry.add("window|is_fullscreen", on_ui(ui, window, false_reply, [](GtkMainWindow& w, const Json&, PluginDone done) {
                 done(bindings::Reply(Json(w.is_fullscreen())));
               }));
  registry.add("window|set_fullscreen", on_ui(ui, window, null_reply, [](GtkMainWindow& w, const Json& args, PluginDone done) {
                 if (!args.is_object() || !args.contains("value") || !args["value"].is_boolean()) {
                   done(bindings::reject_text("invalid args `value` for plugin `window|set_fullscreen`: expected a boolean"));
                   return;
                 }
                 w.set_fullscreen(args["value"].get<bool>());
                 reply_null(done);
               }));

  registry.add("dialog|save", on_ui(ui, window, closed("dialog|save"), [](GtkMainWindow& w, const Json& args, PluginDone done) {
                 show_save_dialog(w.gtk_window(), args, std::move(done));
               }));
  const std::pair<const char*, MessageKind> boxes[] = {
      {"dialog|message", MessageKind::Message}, {"dialog|ask", MessageKind::Ask}, {"dialog|confirm", MessageKind::Confirm}};
  for (const auto& [name, kind] : boxes) {
    MessageKind k = kind;
    registry.add(name, on_ui(ui, window, closed(name), [k](GtkMainWindow& w, const Json& args, PluginDone done) {
                   show_message_dialog(w.gtk_window(), k, args, std::move(done));
                 }));
  }

  registry.add("clipboard|read_text", on_ui(ui, window, closed("clipboard|read_text"),
                                            [](GtkMainWindow&, const Json&, PluginDone done) { read_clipboard_text(std::move(done)); }));
  registry.add("clipboard|write_text",
               on_ui(ui, window, closed("clipboard|write_text"), [](GtkMainWindow&, const Json& args, PluginDone done) {
                 if (!args.is_object() || !args.contains("text") || !args["text"].is_string()) {
                   done(bindings::reject_text("invalid args `text` for plugin `clipboard|write_text`: expected text"));
                   return;
                 }
                 write_clipboard_text(args["text"].get<std::string>(), std::move(done));
               }));

  AppContext* c = &ctx;
  registry.add("menu|set_app_menu", on_ui(ui, window, null_reply, [c](GtkMainWindow& w, const Json& args, PluginDone done) {
                 // The page draws the title bar and shows this menu in it on Linux: a bar above the
                 // page would only be a strip of dead space over it. The shell keeps the accelerators.
                 const MenuShape shape = w.page_draws_title_bar() ? MenuShape::Hidden : MenuShape::Bar;
                 auto built = build_app_menu(
                     args, w.gtk_window(), w.web_view(),
                     [c](const std::string& id) {
                       Json payload = Json::object();
                       payload["id"] = id;
                       c->emit("menu-event", payload);
                     },
                     shape);
                 if (!built) {
                   done(bindings::reject_text("invalid menu for plugin `menu|set_app_menu`: " + built.error()));
                   return;
                 }
                 w.set_menu_bar(built->bar, built->accelerators);
                 reply_null(done);
               }));
}

}  // namespace talven::shell::gtk
