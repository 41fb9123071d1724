#include "shell/gtk/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace talven::shell::gtk {

namespace {

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PluginDone> done(static_cast<PluginDone*>(data));
  (*done)(bindings::Reply(text != nullptr ? Json(std::string(text)) : Json(nullptr)));
}

}  // namespace

void read_clipboard_text(PluginDone done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(clipboard, on_text, new PluginDone(std::move(done)));
}

void write_clipboard_text(const std::string& text, PluginDone done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  done(bindings::Reply(Json(nullptr)));
}

}  // namespace talven::shell::gtk
