#pragma once
// The system clipboard's text for the page (the CLIPBOARD selection, what Ctrl+C and Ctrl+V use).
#include <string>

#include "shell/plugins.hpp"

namespace talven::shell::gtk {

// Result: the text, or null when the clipboard holds none.
void read_clipboard_text(PluginDone done);
// Result: null. The text stays available after the application ends when a clipboard manager runs.
void write_clipboard_text(const std::string& text, PluginDone done);

}  // namespace talven::shell::gtk
