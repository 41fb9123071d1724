// The GTK window in the test process, against the in-process IPC server: the page calls the backend, close
// requests follow the quit flag, the menu, dialogs, clipboard and window state. The test thread is the UI
// thread, so it runs the GTK loop while it waits.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "lib/startup_hook.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/window.hpp"
#include "support/test_app.hpp"
#include "support/xvfb.hpp"
#include "x11_helpers.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One X server for the process: GTK connects to one display once.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!testing::XvfbDisplay::unavailable_reason().empty()) return;  // the tests skip
    display = std::make_unique<testing::XvfbDisplay>();
    ::setenv("DISPLAY", display->name().c_str(), 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // No session bus here for dconf: settings the file chooser writes stay in memory.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  static inline std::unique_ptr<testing::XvfbDisplay> display;
};
[[maybe_unused]] auto* const kDisplayEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds d) {
  pump_until([] { return false; }, d);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DisplayEnvironment::display) GTEST_SKIP() << testing::XvfbDisplay::unavailable_reason();
    app = std::make_unique<testing::TestApp>();
    client = app->connect();
    open(app->data_dir());
  }

  void open(const fs::path& data_dir) {
    auto opened = shell::open_window_shell(app->ctx(), {.app_data_dir = data_dir});
    ASSERT_TRUE(opened) << opened.error();
    shell_ = std::move(*opened);
    shell_->register_plugins(app->plugins(), app->ctx());
    install_close_handling(app->ctx(), shell_->main_window());
    window = &dynamic_cast<shell::gtk::GtkMainWindow&>(shell_->main_window());
  }

  void TearDown() override {
    // The server goes first, so no call can reach the window while it is taken down.
    client.reset();
    if (app) app->ctx().quit_confirmed.exchange(true);
    shell_.reset();
    app.reset();
  }

  std::string page_url() const {
    return "http://127.0.0.1:" + std::to_string(app->port()) + "/#token=" + app->token();
  }

  void load_page() {
    window->load_and_show(page_url());
    ASSERT_TRUE(pump_until(
        [&] {
          return window->web_view() != nullptr && !webkit_web_view_is_loading(window->web_view()) &&
                 webkit_web_view_get_estimated_load_progress(window->web_view()) >= 1.0;
        },
        60s));
  }

  // A call whose reply needs the UI thread: the loop runs while it waits.
  Json call(const std::string& cmd, Json args = Json::object()) {
    auto id = client->send_call(cmd, std::move(args));
    std::optional<Json> reply;
    if (!pump_until([&] { return (reply = client->wait_reply(id, 0ms)).has_value(); }, 30s)) {
      throw std::runtime_error(cmd + ": no reply");
    }
    return *reply;
  }

  void run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(window->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  std::unique_ptr<testing::TestApp> app;
  std::unique_ptr<testing::IpcClient> client;
  std::unique_ptr<shell::WindowShell> shell_;
  shell::gtk::GtkMainWindow* window = nullptr;
};

TEST_F(WindowTest, ThePageReachesTheBackendAndCloseRequestsFollowTheQuitFlag) {
  std::atomic<int> pings{0};
  std::string ping_origin;
  std::mutex mutex;
  app->plugins().add("test|ping", [&](const Json& args, shell::PluginDone done) {
    {
      std::lock_guard lock(mutex);
      ping_origin = args.value("origin", std::string());
    }
    ++pings;
    done(bindings::Reply(Json("pong")));
  });
  std::atomic<int> confirm_quits{0};
  auto counter = app->events().subscribe([&](const Event& e) {
    if (e.name == "confirm-quit") ++confirm_quits;
  });

  load_page();
  // The page's own script context calls the backend over the IPC socket, then asks for the window to close.
  run_script("window.__t = new WebSocket(`ws://${location.host}/ipc?token=" + app->token() + "`);"
             "__t.onopen = () => __t.send(JSON.stringify({id: 1, cmd: 'plugin:test|ping', args: {origin: location.origin}}));"
             "__t.onmessage = (m) => { if (JSON.parse(m.data).id === 1)"
             "  __t.send(JSON.stringify({id: 2, cmd: 'plugin:window|close', args: {}})); };");
  ASSERT_TRUE(pump_until([&] { return pings.load() == 1; }, 30s)) << "no call arrived from the page";
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(ping_origin, "http://127.0.0.1:" + std::to_string(app->port()));
  }
  ASSERT_TRUE(pump_until([&] { return confirm_quits.load() >= 1; }, 30s));
  pump_for(1s);
  EXPECT_EQ(confirm_quits.load(), 1);
  ASSERT_TRUE(window->alive()) << "the window must stay until the quit is confirmed";
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk_window())));

  // What the user sees: the page, drawn.
  cairo_surface_t* snapshot = nullptr;
  webkit_web_view_get_snapshot(
      window->web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer out) {
        *static_cast<cairo_surface_t**>(out) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
      },
      &snapshot);
  ASSERT_TRUE(pump_until([&] { return snapshot != nullptr; }, 30s));
  auto png = fs::path(TALVEN_TEST_ARTIFACTS) / "window-page.png";
  fs::create_directories(png.parent_path());
  ASSERT_EQ(cairo_surface_write_to_png(snapshot, png.c_str()), CAIRO_STATUS_SUCCESS);
  int width = cairo_image_surface_get_width(snapshot);
  int height = cairo_image_surface_get_height(snapshot);
  cairo_surface_destroy(snapshot);
  // The whole view: the window holds nothing else until the page sets a menu.
  EXPECT_EQ(width, gtk_widget_get_allocated_width(GTK_WIDGET(window->web_view())));
  EXPECT_EQ(height, gtk_widget_get_allocated_height(GTK_WIDGET(window->web_view())));
  EXPECT_EQ(width, 1000);
  EXPECT_GT(testing::distinct_colours(png, {0, 0, width, height}), 4u) << png << " looks blank";

  // Once the quit is confirmed, a close request from the page goes ahead.
  app->ctx().quit_confirmed.exchange(true);
  run_script("__t.send(JSON.stringify({id: 3, cmd: 'plugin:window|close', args: {}}));");
  ASSERT_TRUE(pump_until([&] { return !window->alive(); }, 30s));
  EXPECT_EQ(confirm_quits.load(), 1);
  EXPECT_TRUE(fs::exists(app->data_dir() / ".window-state.json"));
}

TEST_F(WindowTest, SizeChangesAreReportedAndKept) {
  load_page();
  GtkWindow* w = window->gtk_window();
  gtk_window_resize(w, 1200, 800);
  ASSERT_TRUE(pump_until(
      [&] {
        for (const auto& p : client->events("window-resized")) {
          if (p == Json{{"width", 1200}, {"height", 800}, {"maximized", false}, {"fullscreen", false}}) return true;
        }
        return false;
      },
      20s));
  auto file = app->data_dir() / ".window-state.json";
  ASSERT_TRUE(pump_until(
      [&] { return fs::exists(file) && Json::parse(testing::read_text(file))["main"]["width"] == 1200; }, 20s));
  EXPECT_EQ(Json::parse(testing::read_text(file))["main"]["height"], 800);

  // Never smaller than the minimum.
  gtk_window_resize(w, 400, 300);
  pump_for(500ms);
  int width = 0;
  int height = 0;
  gtk_window_get_size(w, &width, &height);
  EXPECT_GE(width, 1000);
  EXPECT_GE(height, 700);
}

TEST_F(WindowTest, TheMenuCarriesThePagesItemsAndSendsClicksBackWithoutAStripAbovePage) {
  load_page();
  // The page sets its own menu once it has started; the menu below replaces that one, not the reverse.
  ASSERT_TRUE(pump_until([&] { return window->application_menu() != nullptr; }, 30s));
  Json items = Json::parse(R"([
    {"id": "app", "label": "talven", "items": [
      {"id": "about", "label": "About talven"},
      {"id": "separator-1", "label": "", "separator": true},
      {"id": "preferences", "label": "Preferences", "accelerator": "CmdOrCtrl+,"},
      {"id": "separator-2", "label": "", "separator": true},
      {"id": "hide", "label": "Hide"},
      {"id": "hide-others", "label": "Hide Others"},
      {"id": "show-all", "label": "Show All"},
      {"id": "separator-3", "label": "", "separator": true},
      {"id": "quit", "label": "Quit talven", "accelerator": "CmdOrCtrl+Q"}]},
    {"id": "edit", "label": "Edit", "items": [
      {"id": "undo", "label": "Undo", "accelerator": "CmdOrCtrl+Z"},
      {"id": "copy", "label": "Copy", "accelerator": "CmdOrCtrl+C"}]},
    {"id": "view", "label": "View", "items": [
      {"id": "toggle-left-sidebar", "label": "Toggle Left Sidebar", "accelerator": "CmdOrCtrl+1"},
      {"id": "toggle-right-sidebar", "label": "Toggle Right Sidebar", "accelerator": "CmdOrCtrl+Shift+2"}]}
  ])");
  EXPECT_EQ(call("plugin:menu|set_app_menu", {{"items", items}}), (Json{{"id", 1}, {"ok", nullptr}}));

  // The page draws the title bar and opens the menu from it: nothing is packed above the page, which
  // starts at the window's top edge.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window->gtk_window()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  EXPECT_EQ(g_list_length(children), 1u);
  EXPECT_EQ(children->data, static_cast<gpointer>(window->web_view()));
  g_list_free(children);
  EXPECT_EQ(window->shown_menu_bar(), nullptr);
  pump_for(200ms);
  GtkAllocation page{};
  gtk_widget_get_allocation(GTK_WIDGET(window->web_view()), &page);
  EXPECT_EQ(page.y, 0);

  // The menu as built: the page's labels, the macOS-only items left out, separators only between items.
  GtkWidget* bar = window->application_menu();
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> top;
  GtkWidget* app_menu = nullptr;
  GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* m = menus; m != nullptr; m = m->next) {
    top.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(m->data)));
    if (app_menu == nullptr) app_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
  }
  g_list_free(menus);
  EXPECT_EQ(top, (std::vector<std::string>{"talven", "Edit", "View"}));
  std::vector<std::string> entries;
  GtkWidget* about = nullptr;
  GList* app_items = gtk_container_get_children(GTK_CONTAINER(app_menu));
  for (GList* i = app_items; i != nullptr; i = i->next) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(i->data)) {
      entries.emplace_back("-");
    } else {
      entries.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
      if (entries.back() == "About talven") about = GTK_WIDGET(i->data);
    }
  }
  g_list_free(app_items);
  EXPECT_EQ(entries, (std::vector<std::string>{"About talven", "-", "Preferences", "-", "Hide", "-", "Quit talven"}));

  // Accelerators and clicks come back as menu-event; the edit keys are left to the page.
  GObject* w = G_OBJECT(window->gtk_window());
  EXPECT_TRUE(gtk_accel_groups_activate(w, GDK_KEY_1, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(w, GDK_KEY_comma, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(w, GDK_KEY_2, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_FALSE(gtk_accel_groups_activate(w, GDK_KEY_c, GDK_CONTROL_MASK));
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  EXPECT_TRUE(gtk_accel_groups_activate(w, GDK_KEY_q, GDK_CONTROL_MASK));
  ASSERT_TRUE(pump_until([&] { return client->events("menu-event").size() >= 5; }, 20s));
  pump_for(200ms);
  EXPECT_EQ(client->events("menu-event"),
            (std::vector<Json>{{{"id", "toggle-left-sidebar"}}, {{"id", "preferences"}}, {{"id", "toggle-right-sidebar"}},
                               {{"id", "about"}}, {{"id", "quit"}}}));

  Json bad = call("plugin:menu|set_app_menu", {{"items", Json::array({{{"id", "x"}}})}});
  EXPECT_EQ(bad["error"], "invalid menu for plugin `menu|set_app_menu`: item 0: missing `label`");
}

// The toplevel dialog of the given kind that is showing, if any.
template <class Check>
GtkWidget* showing_toplevel(Check is_kind) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* t = all; t != nullptr; t = t->next) {
    if (is_kind(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) found = GTK_WIDGET(t->data);
  }
  g_list_free(all);
  return found;
}

TEST_F(WindowTest, DialogsAndClipboardAnswerThePage) {
  load_page();
  struct Case {
    std::string cmd;
    Json args;
    GtkResponseType response;
    Json result;
  };
  const Case cases[] = {
      {"plugin:dialog|confirm", {{"message", "Delete it?"}, {"title", "Confirm"}}, GTK_RESPONSE_OK, true},
      {"plugin:dialog|confirm", {{"message", "Delete it?"}}, GTK_RESPONSE_CANCEL, false},
      {"plugin:dialog|ask", {{"message", "Install now?"}}, GTK_RESPONSE_YES, true},
      {"plugin:dialog|ask", {{"message", "Install now?"}}, GTK_RESPONSE_DELETE_EVENT, false},
      {"plugin:dialog|message", {{"message", "Version: 0.1.0"}, {"kind", "error"}}, GTK_RESPONSE_OK, nullptr},
  };
  for (const auto& c : cases) {
    auto id = client->send_call(c.cmd, c.args);
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = showing_toplevel([](gpointer p) { return GTK_IS_MESSAGE_DIALOG(p); })) != nullptr; }, 20s))
        << c.cmd;
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_EQ(std::string(text), c.args["message"].get<std::string>());
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    std::optional<Json> reply;
    ASSERT_TRUE(pump_until([&] { return (reply = client->wait_reply(id, 0ms)).has_value(); }, 20s));
    EXPECT_EQ((*reply)["ok"], c.result) << c.cmd << " " << *reply;
  }

  // Save dialog: the suggested name comes from defaultPath; the chosen path is the answer.
  testing::TempDir target;
  auto id = client->send_call("plugin:dialog|save", {{"title", "Export project"},
                                                     {"defaultPath", (target.path() / "demo.zip").string()},
                                                     {"filters", Json::array({{{"name", "Zip"}, {"extensions", {"zip"}}}})}});
  GtkWidget* chooser = nullptr;
  ASSERT_TRUE(pump_until([&] { return (chooser = showing_toplevel([](gpointer p) { return GTK_IS_FILE_CHOOSER_DIALOG(p); })) != nullptr; }, 20s));
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "Export project");
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_EQ(std::string(name), "demo.zip");
  g_free(name);
  // Pressed once the chooser has taken in its folder and name, as a user would.
  const std::string expected = (target.path() / "demo.zip").string();
  ASSERT_TRUE(pump_until(
      [&] {
        gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool ready = f != nullptr && expected == f;
        g_free(f);
        return ready;
      },
      20s));
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
  std::optional<Json> reply;
  ASSERT_TRUE(pump_until([&] { return (reply = client->wait_reply(id, 0ms)).has_value(); }, 20s));
  EXPECT_EQ((*reply)["ok"], (target.path() / "demo.zip").string());

  EXPECT_EQ(call("plugin:clipboard|write_text", {{"text", "ünïcode & <text>"}})["ok"], nullptr);
  EXPECT_EQ(call("plugin:clipboard|read_text")["ok"], "ünïcode & <text>");
}

}  // namespace
}  // namespace talven
