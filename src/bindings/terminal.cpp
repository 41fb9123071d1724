#include "bindings/handlers.hpp"
#include "commands/terminal/terminal.hpp"

namespace talven::bindings::handlers {

Reply create_pty(AppContext& ctx, const Args& args) {
  return to_reply(terminal::create_pty(ctx, args.text("projectId"), args.text("projectPath"), args.u16("rows"),
                                       args.u16("cols"), args.text_or_null("ptyId")));
}

Reply write_pty(AppContext&, const Args& args) {
  auto data = args.bytes("data");
  return to_reply(terminal::write_pty(args.text("ptyId"), data));
}

Reply resize_pty(AppContext&, const Args& args) {
  return to_reply(terminal::resize_pty(args.text("ptyId"), args.u16("rows"), args.u16("cols")));
}

Reply close_pty(AppContext&, const Args& args) {
  terminal::close_pty(args.text("ptyId"));
  return Json(nullptr);
}

}  // namespace talven::bindings::handlers
