#include "support/temp_dir.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "types/ids.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix, Name name) {
  std::string id = new_uuid_v4();
  if (name == Name::Short) id = id.substr(0, 8);
  path_ = fs::temp_directory_path() / (prefix + "-" + id);
  fs::create_directories(path_);
}

TempDir::~TempDir() { remove_tree(path_); }

void remove_tree(const fs::path& root) {
  std::error_code ec;
  // Tests make read-only folders on purpose; give write access back so everything can go.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace talven::testing
