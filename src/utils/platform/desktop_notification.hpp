#pragma once
// The desktop's own notifications (libnotify over D-Bus on Linux, a shell notification on Windows).
#include <expected>
#include <optional>
#include <string>

namespace talven::platform {

// Shows a notification for the application with the title and, when given, the body; no icon, sound,
// actions or time-out. Both texts are shown literally, whatever markup the notification service
// understands. Error: the notification service's own message.
[[nodiscard]] std::expected<void, std::string> show_desktop_notification(const std::string& title,
                                                                         const std::optional<std::string>& body);

// Escapes the three characters that notification body markup gives a meaning ("&", "<", ">"). Quotes
// need no escape in text and are left alone, since some servers would show "&quot;" literally.
[[nodiscard]] std::string escape_notification_markup(const std::string& text);

}  // namespace talven::platform
