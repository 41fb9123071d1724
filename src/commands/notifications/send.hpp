#pragma once
#include <expected>
#include <optional>
#include <string>

#include "lib/context.hpp"

namespace talven::notifications {

// Shows a native notification with the title and, unless `body` is null, the body. Error: "Failed to send
// notification: <the notification service's message>".
[[nodiscard]] std::expected<void, std::string> send_native_notification(AppContext& ctx, const std::string& title,
                                                                        const std::optional<std::string>& body);

}  // namespace talven::notifications
