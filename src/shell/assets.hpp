#pragma once
// The built UI, packed into the executable at build time (cmake/EmbedAssets.cmake).
#include <span>
#include <string_view>

namespace talven::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view data;
};

[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets();
[[nodiscard]] const EmbeddedAsset* find_asset(std::string_view path);
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace talven::shell
