// Notifications through libnotify, which speaks the freedesktop.org notification protocol on the
// session bus. Bodies may be markup (when the server says "body-markup"), so they are escaped then; the
// summary is plain text by the protocol.
#include "utils/platform/desktop_notification.hpp"

#include <libnotify/notify.h>

#include <mutex>

#include "lib/settings.hpp"

namespace talven::platform {

namespace {

// libnotify keeps process-wide state (its name, the bus proxy) that is not safe to set up from two
// threads at once, and commands run on many. The state is set up for each notification and dropped
// after it: the proxy follows a restarted notification service only through signals dispatched on the
// main loop, which a --serve process does not run, so a kept proxy would keep talking to a service that is
// gone.
std::mutex& libnotify_mutex() {
  static std::mutex m;
  return m;
}

bool server_understands_body_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next) {
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

std::expected<void, std::string> show_desktop_notification(const std::string& title,
                                                           const std::optional<std::string>& body) {
  std::lock_guard lock(libnotify_mutex());
  if (!notify_init(std::string(kProductName).c_str())) {
    return std::unexpected(std::string("the notification library could not start"));
  }
  struct Uninit {
    ~Uninit() { notify_uninit(); }
  } uninit;
  std::optional<std::string> shown_body;
  if (body) shown_body = server_understands_body_markup() ? escape_notification_markup(*body) : *body;
  NotifyNotification* n = notify_notification_new(title.c_str(), shown_body ? shown_body->c_str() : nullptr, nullptr);
  // Lets the desktop match the notification with the application's desktop entry (name and icon).
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(std::string(kAppIdentifier).c_str()));
  GError* error = nullptr;
  gboolean shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) {
    std::string reason = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(reason);
  }
  return {};
}

}  // namespace talven::platform
