#include "support/owned_child.hpp"

#include <stdexcept>

#include "utils/platform/kill.hpp"

namespace talven::testing {

OwnedChild& OwnedChild::operator=(OwnedChild&& other) noexcept {
  if (this != &other) {
    end();
    child_ = std::exchange(other.child_, std::nullopt);
  }
  return *this;
}

OwnedChild::~OwnedChild() { end(); }

void OwnedChild::end() {
  if (!child_) return;
  // Until it is reaped the pid is still this child's, so the tree kill cannot reach a stranger.
  auto status = child_->try_wait();
  if (status && !*status) platform::kill_process_tree(child_->pid());
  (void)child_->kill();
  (void)child_->wait();
  child_.reset();
}

OwnedChild spawn_owned(platform::SpawnOptions options) {
  options.end_with_parent = true;
  auto child = platform::spawn(options);
  if (!child) throw std::runtime_error("cannot start " + options.program.string() + ": " + child.error().reason);
  return OwnedChild(std::move(*child));
}

}  // namespace talven::testing
