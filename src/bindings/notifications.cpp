#include "bindings/handlers.hpp"
#include "commands/notifications/send.hpp"

namespace talven::bindings::handlers {

Reply send_native_notification(AppContext& ctx, const Args& args) {
  return to_reply(notifications::send_native_notification(ctx, args.text("title"), args.text_or_null("body")));
}

}  // namespace talven::bindings::handlers
