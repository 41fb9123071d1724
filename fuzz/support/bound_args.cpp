#include "support/bound_args.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bindings/command_table.hpp"

namespace talven::fuzz {

bindings::Reply read_bound_args(std::string_view command, const bindings::Args& args) {
  using bindings::ArgKind;
  const auto* spec = bindings::find_command(bindings::command_table(), command);
  if (spec == nullptr) return Json(std::string(command));
  for (const auto& arg : spec->args) {
    try {
      switch (arg.kind) {
        case ArgKind::Text: (void)args.text(arg.key); break;
        case ArgKind::TextOrNull: (void)args.text_or_null(arg.key); break;
        case ArgKind::Bool: (void)args.boolean(arg.key); break;
        case ArgKind::U16: (void)args.u16(arg.key); break;
        case ArgKind::Bytes: (void)args.bytes(arg.key); break;
        case ArgKind::AgentTemplate: (void)args.agent_template(arg.key); break;
        case ArgKind::Preferences: (void)args.preferences(arg.key); break;
        case ArgKind::AnyJson: (void)args.json(arg.key); break;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "accepted argument `%.*s` of `%.*s` cannot be read: %s\n", int(arg.key.size()),
                   arg.key.data(), int(command.size()), command.data(), e.what());
      std::abort();
    }
  }
  return Json(std::string(command));
}

}  // namespace talven::fuzz
