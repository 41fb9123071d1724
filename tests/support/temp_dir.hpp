#pragma once
#include <filesystem>
#include <string>

namespace talven::testing {

// A fresh folder under the system temporary folder (the test process's own, see process_sandbox.hpp), removed with everything in it on destruction.
class TempDir {
 public:
  // Short: eight random characters instead of a whole UUID, for folders that hold a socket, whose
  // address may not exceed 107 bytes however deep the temporary folder is.
  enum class Name { Long, Short };
  explicit TempDir(const std::string& prefix = "talven-test", Name name = Name::Long);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Removes a folder with everything in it, read-only folders included; errors are ignored.
void remove_tree(const std::filesystem::path& root);

// Writes a file, creating its folders.
void write_text(const std::filesystem::path& path, const std::string& text);
[[nodiscard]] std::string read_text(const std::filesystem::path& path);

}  // namespace talven::testing
