#pragma once
// Slugs of projects being created right now. A creation reserves its slug before it makes the project
// folder and keeps it until the registry is saved, so the orphan sweep never mistakes a half-made
// project for a leftover, and two creations of the same slug cannot both proceed.
#include <optional>
#include <string>
#include <string_view>

namespace talven::projects {

class SlugReservation {
 public:
  // None when the slug is already reserved.
  [[nodiscard]] static std::optional<SlugReservation> try_reserve(std::string slug);
  SlugReservation(SlugReservation&& other) noexcept;
  SlugReservation& operator=(SlugReservation&&) = delete;
  SlugReservation(const SlugReservation&) = delete;
  SlugReservation& operator=(const SlugReservation&) = delete;
  ~SlugReservation();

 private:
  explicit SlugReservation(std::string slug) : slug_(std::move(slug)) {}
  std::string slug_;  // empty once moved from
};

[[nodiscard]] bool slug_reserved(std::string_view slug);

}  // namespace talven::projects
