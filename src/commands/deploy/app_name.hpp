#pragma once
// Fly.io app names: the normalisation of a name the user typed (own-account deploys), and the check every
// app name passes before it reaches the deploy script, fly.toml or a flyctl command line.
#include <string>
#include <string_view>

namespace talven::deploy {

// Lower case; every character that is neither "-" nor a letter or digit (of any script) becomes "-";
// leading and trailing "-" removed. Runs of "-" stay; no length limit. "My Shop!" -> "my-shop".
[[nodiscard]] std::string normalise_fly_app_name(std::string_view name);

// True for a non-empty name made of letters and digits (of any script) and "-", not starting with "-":
// such a name holds nothing that the command interpreter, TOML or flyctl's option parser would read as
// more than a name.
[[nodiscard]] bool is_valid_app_name(std::string_view name);

}  // namespace talven::deploy
