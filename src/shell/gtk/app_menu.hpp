#pragma once
// The application menu the page describes (plugin:menu|set_app_menu), as a GTK menu bar with keyboard
// accelerators. Item ids naming standard actions are performed here; every other item's click goes
// back to the page as a "menu-event".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "types/json.hpp"

namespace talven::shell::gtk {

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// "CmdOrCtrl+Shift+Z", "CmdOrCtrl+,", "Alt+F4" ... (Cmd/Command/Super/Meta: the Super key;
// CmdOrCtrl/CommandOrControl/Ctrl/Control: Control; Alt/Option; Shift). None for text it cannot read.
[[nodiscard]] std::optional<Accelerator> parse_accelerator(std::string_view text);

struct BuiltMenu {
  GtkWidget* bar = nullptr;               // one owned (non-floating) reference: a GtkMenuBar or a GtkMenu
  GtkAccelGroup* accelerators = nullptr;  // one owned reference
};

enum class MenuShape {
  // A menu bar to show above the page.
  Bar,
  // Kept out of sight for its keyboard accelerators only: the page shows the menu in its own title
  // bar. Its top level is a GtkMenu, whose items take accelerators while it is not on screen (a menu
  // bar's items only do while the bar is shown).
  Hidden,
};

// `description` is the call's argument object: {"items": [{"id", "label", "accelerator"?, "items"?,
// "separator"?}]}. Error: what is wrong with it.
[[nodiscard]] std::expected<BuiltMenu, std::string> build_app_menu(const Json& description, GtkWindow* window,
                                                                   WebKitWebView* view,
                                                                   std::function<void(const std::string&)> on_click,
                                                                   MenuShape shape = MenuShape::Bar);

}  // namespace talven::shell::gtk
