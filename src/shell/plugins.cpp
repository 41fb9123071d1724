#include "shell/plugins.hpp"

namespace talven::shell {

void PluginRegistry::add(std::string name, PluginHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(name)] = std::move(handler);
}

PluginHandler PluginRegistry::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(name);
  return it == handlers_.end() ? PluginHandler{} : it->second;
}

std::string needs_window_text(std::string_view name) {
  return "plugin `" + std::string(name) + "` needs the desktop window";
}

}  // namespace talven::shell
