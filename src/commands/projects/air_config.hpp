#pragma once
// The settings of a project's .air.toml that the built-in watcher honours, read the way the air tool
// reads them (its defaults where a key is absent). Only the small part of TOML such a file uses is read:
// [tables], key = value with basic or literal strings, integers, booleans and arrays of those; anything
// else is skipped and leaves the default.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven::projects {

struct AirConfig {
  std::string root = ".";
  std::string tmp_dir = "tmp";
  // [build]
  std::string cmd = "go build -o ./tmp/main .";
  std::string bin = "./tmp/main";
  std::vector<std::string> args_bin;
  std::vector<std::string> include_ext = {"go", "tpl", "tmpl", "html"};
  std::vector<std::string> include_dir;  // empty: every folder
  std::vector<std::string> exclude_dir = {"assets", "tmp", "vendor", "testdata"};
  std::vector<std::string> exclude_file;
  std::vector<std::string> exclude_regex = {"_test.go"};
  std::chrono::milliseconds delay{1000};  // between the first change seen and the build
  std::chrono::milliseconds kill_delay{0};  // how long a server asked to stop may take before it is killed
  bool send_interrupt = false;
  // [misc]
  bool clean_on_exit = false;
};

[[nodiscard]] AirConfig parse_air_config(std::string_view text);

// Go's duration text ("1s", "500ms", "1m30s", "1.5s"); a bare integer counts nanoseconds, as air's own
// decoder reads it. None when the text is neither.
[[nodiscard]] std::optional<std::chrono::milliseconds> parse_go_duration(std::string_view text);

}  // namespace talven::projects
