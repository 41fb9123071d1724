#include "bindings/handlers.hpp"
#include "bindings/reply.hpp"
#include "commands/setup/local_tools.hpp"
#include "commands/setup/setup.hpp"
#include "commands/setup/updates.hpp"

namespace talven::bindings::handlers {

Reply check_setup(AppContext& ctx, const Args&) { return to_reply(setup::check_setup(ctx)); }
Reply clear_setup(AppContext& ctx, const Args&) { return to_reply(setup::clear_setup(ctx)); }
Reply run_setup(AppContext& ctx, const Args&) { return to_reply(setup::run_setup(ctx)); }
Reply update_tools(AppContext& ctx, const Args&) { return to_reply(setup::update_tools(ctx)); }
Reply find_local_tools(AppContext& ctx, const Args&) { return to_reply(setup::find_local_tools(ctx)); }
Reply use_local_tools(AppContext& ctx, const Args&) { return to_reply(setup::use_local_tools(ctx)); }
Reply get_tools_dir(AppContext& ctx, const Args&) { return to_reply(setup::get_tools_dir(ctx)); }

}  // namespace talven::bindings::handlers
