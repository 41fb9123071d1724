// The floor the desktop window is measured against: one GTK window holding one WebKitGTK view that loads
// a static page, nothing else. Same toolkit, same window size and the same web view settings as the
// application's window, so the difference between the two is what the application adds.
// Usage: bare_window <url>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: bare_window <url>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
