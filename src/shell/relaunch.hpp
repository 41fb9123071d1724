#pragma once
// plugin:process|restart: the application starts itself again and this process ends.
#include <expected>
#include <span>
#include <string>

#include "lib/context.hpp"
#include "utils/platform/single_instance.hpp"

namespace talven::shell {

// Stops the children as a confirmed quit does, gives up the single instance (so the new process does not
// hand its arguments back to this one), starts the executable again with `args` less any deep links (a
// sign-in code is good once) and exits with code 0. Returns only when the new process could not be
// started, with the reason.
[[nodiscard]] std::expected<void, std::string> relaunch(AppContext& ctx, std::span<const std::string> args,
                                                        platform::SingleInstance* instance);

}  // namespace talven::shell
