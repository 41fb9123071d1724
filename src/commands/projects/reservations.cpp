#include "commands/projects/reservations.hpp"

#include <mutex>
#include <set>

namespace talven::projects {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string, std::less<>> slugs;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::optional<SlugReservation> SlugReservation::try_reserve(std::string slug) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.slugs.insert(slug).second) return std::nullopt;
  return SlugReservation(std::move(slug));
}

SlugReservation::SlugReservation(SlugReservation&& other) noexcept : slug_(std::move(other.slug_)) {
  other.slug_.clear();
}

SlugReservation::~SlugReservation() {
  if (slug_.empty()) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.slugs.erase(slug_);
}

bool slug_reserved(std::string_view slug) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.slugs.contains(slug);
}

}  // namespace talven::projects
