#include "commands/notifications/send.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/desktop_notification.hpp"

namespace talven::notifications {

std::expected<void, std::string> send_native_notification(AppContext&, const std::string& title,
                                                          const std::optional<std::string>& body) {
  auto& log = logging::get(log_target::kNotifications);
  log.info("Sending native notification: {}", title);
  auto shown = platform::show_desktop_notification(title, body);
  if (!shown) {
    log.error("Failed to send native notification: {}", shown.error());
    return std::unexpected("Failed to send notification: " + shown.error());
  }
  log.info("Native notification sent successfully");
  return {};
}

}  // namespace talven::notifications
