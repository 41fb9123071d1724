#include "support/fake_tools.hpp"

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

FakeTool::FakeTool(fs::path path) : path_(std::move(path)) {
  fs::create_directories(path_.parent_path());
  fs::copy_file(TALVEN_FAKE_FLY_TOOL, path_, fs::copy_options::overwrite_existing);
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

void FakeTool::set_scenario(const Json& scenario) const {
  write_text(path_.string() + ".scenario.json", scenario.dump());
}

std::vector<Json> FakeTool::calls() const {
  std::vector<Json> out;
  std::ifstream in(path_.string() + ".calls.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    // A call's line is appended in more than one write when it is long (it holds the whole environment):
    // a line without its newline yet is still being written, not a call to count.
    if (in.eof()) break;
    if (!line.empty()) out.push_back(Json::parse(line));
  }
  return out;
}

std::vector<Json> FakeTool::calls(const std::string& command) const {
  std::vector<Json> out;
  for (auto& call : calls()) {
    if (call["command"] == command) out.push_back(std::move(call));
  }
  return out;
}

Json out_lines(const std::vector<std::string>& lines) {
  Json out = Json::array();
  for (const auto& line : lines) out.push_back({{"out", line}});
  return out;
}

Json err_lines(const std::vector<std::string>& lines) {
  Json out = Json::array();
  for (const auto& line : lines) out.push_back({{"err", line}});
  return out;
}

}  // namespace talven::testing
