#include "shell/gtk/app_menu.hpp"

#include <array>
#include <cctype>
#include <vector>

namespace talven::shell::gtk {

namespace {

struct MenuContext {
  GtkWindow* window;
  WebKitWebView* view;
  std::function<void(const std::string&)> on_click;
};

constexpr const char* kIdKey = "talven-menu-id";

// Items the platform performs itself. The edit actions work on whatever has the focus in the page; their
// keys are shown in the menu but left to the page (the terminal needs Ctrl+C, text fields handle their own
// editing keys).
const char* editing_command(std::string_view id) {
  if (id == "undo") return WEBKIT_EDITING_COMMAND_UNDO;
  if (id == "redo") return WEBKIT_EDITING_COMMAND_REDO;
  if (id == "cut") return WEBKIT_EDITING_COMMAND_CUT;
  if (id == "copy") return WEBKIT_EDITING_COMMAND_COPY;
  if (id == "paste") return WEBKIT_EDITING_COMMAND_PASTE;
  if (id == "select-all") return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  return nullptr;
}

// Hiding other applications and showing them all again are macOS notions with nothing to act on here.
bool platform_lacks(std::string_view id) { return id == "hide-others" || id == "show-all"; }

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* ctx = static_cast<MenuContext*>(data);
  const auto* raw = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (raw == nullptr) return;
  std::string id = raw;
  if (const char* command = editing_command(id)) {
    if (ctx->view != nullptr) webkit_web_view_execute_editing_command(ctx->view, command);
    return;
  }
  if (id == "hide") {
    if (ctx->window != nullptr) gtk_window_iconify(ctx->window);
    return;
  }
  ctx->on_click(id);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

guint named_key(const std::string& name) {
  static const std::array<std::pair<const char*, guint>, 22> kNames{{
      {"plus", GDK_KEY_plus},        {"space", GDK_KEY_space},       {"tab", GDK_KEY_Tab},
      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},  {"del", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},    {"return", GDK_KEY_Return},     {"enter", GDK_KEY_Return},
      {"up", GDK_KEY_Up},            {"down", GDK_KEY_Down},         {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},      {"arrowup", GDK_KEY_Up},        {"arrowdown", GDK_KEY_Down},
      {"arrowleft", GDK_KEY_Left},   {"arrowright", GDK_KEY_Right},  {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},          {"pageup", GDK_KEY_Page_Up},    {"pagedown", GDK_KEY_Page_Down},
      {"escape", GDK_KEY_Escape},
  }};
  for (const auto& [n, key] : kNames) {
    if (name == n) return key;
  }
  if (name == "esc") return GDK_KEY_Escape;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<guint>(n - 1);
  }
  return 0;
}

struct Builder {
  MenuContext* ctx;
  GtkAccelGroup* group;
  std::string error;

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  bool add_items(GtkMenuShell* shell, const Json& items, const std::string& where, int depth) {
    if (!items.is_array()) return fail(where + "`items` must be a list");
    if (depth > 8) return fail(where + "menus nest too deeply");
    bool pending_separator = false;
    bool any = false;
    std::size_t index = 0;
    for (const auto& item : items) {
      std::string at = where + "item " + std::to_string(index++) + ": ";
      if (!item.is_object()) return fail(at + "not an object");
      if (item.value("separator", false) == true) {
        // Separators only between items: none first, none last, never two in a row.
        pending_separator = any;
        continue;
      }
      auto label = item.find("label");
      if (label == item.end() || !label->is_string()) return fail(at + "missing `label`");
      auto id_it = item.find("id");
      std::string id = id_it != item.end() && id_it->is_string() ? id_it->get<std::string>() : std::string();
      if (platform_lacks(id)) continue;

      if (pending_separator) gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
      pending_separator = false;
      any = true;
      GtkWidget* widget = gtk_menu_item_new_with_label(label->get<std::string>().c_str());
      gtk_menu_shell_append(shell, widget);

      if (auto sub = item.find("items"); sub != item.end() && !sub->is_null()) {
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), group);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        if (!add_items(GTK_MENU_SHELL(submenu), *sub, at, depth + 1)) return false;
        continue;
      }
      if (id.empty()) return fail(at + "missing `id`");
      g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), ctx);

      auto accel_it = item.find("accelerator");
      if (accel_it == item.end() || !accel_it->is_string()) continue;
      auto accel = parse_accelerator(accel_it->get<std::string>());
      if (!accel) continue;  // shown without a key rather than refusing the whole menu
      if (editing_command(id) != nullptr) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), accel->key, accel->modifiers);
      } else {
        gtk_widget_add_accelerator(widget, "activate", group, accel->key, accel->modifiers, GTK_ACCEL_VISIBLE);
      }
    }
    return true;
  }
};

void free_context(gpointer data) { delete static_cast<MenuContext*>(data); }

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "Ctrl++" names the plus key.
    if (c == '+' && !(i + 1 == text.size() && current.empty())) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  Accelerator result;
  int mods = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
      mods |= GDK_CONTROL_MASK;
    } else if (m == "cmd" || m == "command" || m == "super" || m == "meta") {
      mods |= GDK_SUPER_MASK;
    } else if (m == "alt" || m == "option" || m == "altgr") {
      mods |= GDK_MOD1_MASK;
    } else if (m == "shift") {
      mods |= GDK_SHIFT_MASK;
    } else {
      return std::nullopt;
    }
  }
  const std::string& key = parts.back();
  if (key.empty()) return std::nullopt;
  if (key.size() == 1) {
    result.key = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(key[0]))));
  } else {
    result.key = named_key(lower(key));
  }
  if (result.key == 0) return std::nullopt;
  result.modifiers = static_cast<GdkModifierType>(mods);
  return result;
}

std::expected<BuiltMenu, std::string> build_app_menu(const Json& description, GtkWindow* window, WebKitWebView* view,
                                                     std::function<void(const std::string&)> on_click, MenuShape shape) {
  if (!description.is_object() || !description.contains("items")) {
    return std::unexpected(std::string("missing `items`"));
  }
  GtkWidget* bar = shape == MenuShape::Bar ? gtk_menu_bar_new() : gtk_menu_new();
  g_object_ref_sink(bar);
  auto* ctx = new MenuContext{window, view, std::move(on_click)};
  g_object_set_data_full(G_OBJECT(bar), "talven-menu-context", ctx, free_context);
  GtkAccelGroup* group = gtk_accel_group_new();
  Builder builder{ctx, group, {}};
  if (!builder.add_items(GTK_MENU_SHELL(bar), description["items"], "", 0)) {
    gtk_widget_destroy(bar);
    g_object_unref(bar);
    g_object_unref(group);
    return std::unexpected(builder.error);
  }
  return BuiltMenu{bar, group};
}

}  // namespace talven::shell::gtk
