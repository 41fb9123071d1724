#pragma once
// Fake ko and flyctl (tests/fakes/fly_tool.cpp) installed where the application looks for the real ones.
// Each copy follows its scenario file and records every call; see the fake's own header for the format.
#include <filesystem>
#include <string>
#include <vector>

#include "types/json.hpp"

namespace talven::testing {

class FakeTool {
 public:
  // Copies the fake program to `path` (creating its folders). The file name decides the role: "ko" or
  // "flyctl".
  explicit FakeTool(std::filesystem::path path);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Replaces what the tool does: {"<command>": {"output", "stdout", "exit", "wait_for"}}.
  void set_scenario(const Json& scenario) const;
  // Every call so far, oldest first; or only those of one command ("deploy", "apps create", ...).
  [[nodiscard]] std::vector<Json> calls() const;
  [[nodiscard]] std::vector<Json> calls(const std::string& command) const;

 private:
  std::filesystem::path path_;
};

// Scenario helpers: output lines for one stream.
[[nodiscard]] Json out_lines(const std::vector<std::string>& lines);
[[nodiscard]] Json err_lines(const std::vector<std::string>& lines);

}  // namespace talven::testing
