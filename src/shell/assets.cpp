#include "shell/assets.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace talven::shell {
namespace {

// A development aid: TALVEN_UI_DIR points at a built UI folder (ui/dist) that is served instead of the
// packed copy, so a UI change can be tried against an existing executable without rebuilding it. The
// folder is read once, at the first request; only files found in it then can be served, so a request
// path never reaches the file system.
struct FolderAssets {
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<std::unique_ptr<std::string>> bodies;
  std::vector<EmbeddedAsset> assets;
};

const FolderAssets* folder_assets() {
  static const std::unique_ptr<FolderAssets> loaded = []() -> std::unique_ptr<FolderAssets> {
    const char* dir = std::getenv("TALVEN_UI_DIR");
    if (dir == nullptr || *dir == '\0') return nullptr;
    namespace fs = std::filesystem;
    std::error_code ec;
    auto out = std::make_unique<FolderAssets>();
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      out->names.push_back(std::make_unique<std::string>("/" + fs::relative(it->path(), dir, ec).generic_string()));
      out->bodies.push_back(std::make_unique<std::string>(body.str()));
      out->assets.push_back({*out->names.back(), *out->bodies.back()});
    }
    return out->assets.empty() ? nullptr : std::move(out);
  }();
  return loaded.get();
}

}  // namespace

const EmbeddedAsset* find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  if (const auto* folder = folder_assets()) {
    for (const auto& a : folder->assets) {
      if (a.path == path) return &a;
    }
    return nullptr;
  }
  for (const auto& a : embedded_assets()) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},               {".woff2", "font/woff2"},
      {".woff", "font/woff"},                 {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},          {".txt", "text/plain; charset=utf-8"},
  };
  if (path == "/") return "text/html; charset=utf-8";
  for (const auto& t : kTypes) {
    if (path.ends_with(t.ext)) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace talven::shell
