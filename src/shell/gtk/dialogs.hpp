#pragma once
// Native dialogs for the page: the save-file dialog and message, ask (Yes/No) and confirm (OK/Cancel)
// boxes. They are modal to the main window and asynchronous: the UI thread keeps running while one is
// open, and `done` is called once, when it closes.
#include <gtk/gtk.h>

#include "shell/plugins.hpp"

namespace talven::shell::gtk {

enum class MessageKind { Message, Ask, Confirm };

// args: {"title"?, "defaultPath"?, "filters"?: [{"name", "extensions": [...]}]}. Result: the chosen
// path, or null when cancelled.
void show_save_dialog(GtkWindow* parent, const Json& args, PluginDone done);

// args: {"message", "title"?, "kind"?: "info" | "warning" | "error"}. Result: null for a message box;
// true for Yes / OK, false for No / Cancel / closing the box.
void show_message_dialog(GtkWindow* parent, MessageKind kind, const Json& args, PluginDone done);

}  // namespace talven::shell::gtk
