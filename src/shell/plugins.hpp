#pragma once
// Desktop facilities the page calls directly as "plugin:<name>" (window control, dialogs, clipboard,
// opener, OS information, menu, process, updater). They are the shell's, not among the 41 commands.
// Handlers run on the task runtime and answer through `done` exactly once; a handler that needs the
// window's thread posts itself there.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bindings/reply.hpp"
#include "types/json.hpp"

namespace talven::shell {

using PluginDone = std::function<void(bindings::Reply)>;
using PluginHandler = std::function<void(const Json& args, PluginDone done)>;

class PluginRegistry {
 public:
  // `name` without the "plugin:" prefix, e.g. "window|close". A later add replaces an earlier one, so the
  // window backend can override the windowless defaults.
  void add(std::string name, PluginHandler handler);
  [[nodiscard]] PluginHandler find(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

// The text a window facility rejects with when there is no window (--serve mode).
[[nodiscard]] std::string needs_window_text(std::string_view name);

}  // namespace talven::shell
