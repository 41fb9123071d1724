#include "commands/projects/dev_watcher.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/interrupt.hpp"
#include "utils/platform/kill.hpp"
#include "utils/text/utf8.hpp"

namespace talven::projects {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

spdlog::logger& log() { return logging::get(log_target::kProjects); }

std::string generic(const fs::path& p) { return text::path_to_utf8_lossy(p.lexically_normal().generic_string()); }

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The build command as an argument list: words split at blanks, quotes grouping words as a shell would.
// None when it needs a shell (pipes, chains, redirections), which is never started from here.
std::optional<std::vector<std::string>> split_command(std::string_view cmd) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : cmd) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      else word += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else if (std::string_view("|&;<>$`").find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != 0) return std::nullopt;
  if (in_word) words.push_back(word);
  if (words.empty()) return std::nullopt;
  return words;
}

fs::path in_project(const fs::path& dir, std::string_view relative) { return (dir / fs::path(relative)).lexically_normal(); }

}  // namespace

bool DevWatcher::skips_dir(const AirConfig& config, const fs::path& relative) {
  const std::string rel = generic(relative);
  if (contains(config.exclude_dir, rel) || rel == generic(fs::path(config.tmp_dir))) return true;
  // With include_dir set, only those top-level folders (and what is below them) are watched.
  if (!config.include_dir.empty() && relative.has_parent_path() == false) return !contains(config.include_dir, rel);
  return false;
}

bool DevWatcher::is_relevant(const AirConfig& config, const fs::path& relative) {
  if (relative.empty()) return true;  // changes were lost: rebuild to be sure
  fs::path prefix;
  for (const auto& part : relative.parent_path()) {
    prefix /= part;
    if (skips_dir(config, prefix)) return false;
  }
  if (!config.include_dir.empty() && !relative.has_parent_path()) return false;  // a file at the root
  const std::string rel = generic(relative);
  if (contains(config.exclude_file, rel)) return false;
  std::string ext = text::path_to_utf8_lossy(relative.extension().generic_string());
  if (ext.empty() || !contains(config.include_ext, std::string_view(ext).substr(1))) return false;
  for (const auto& pattern : config.exclude_regex) {
    try {
      if (std::regex_search(rel, std::regex(pattern))) return false;
    } catch (const std::regex_error&) {
      // A pattern this engine cannot read excludes nothing, as air skips a pattern it cannot compile.
    }
  }
  return true;
}

DevWatcher::DevWatcher(Options options) : options_(std::move(options)) {}

std::expected<std::unique_ptr<DevWatcher>, std::string> DevWatcher::start(Options options) {
  std::unique_ptr<DevWatcher> self(new DevWatcher(std::move(options)));
  const AirConfig config = self->options_.config;
  auto watch = platform::DirWatch::open(self->options_.project_dir,
                                        [config](const fs::path& relative) { return skips_dir(config, relative); });
  if (!watch) return std::unexpected("cannot watch " + self->options_.project_dir.string() + ": " + watch.error());
  self->watch_ = std::move(*watch);
  auto build = self->start_build();
  if (!build) return std::unexpected(build.error());
  self->first_pid_ = (*build)->pid();
  self->thread_ = std::thread([raw = self.get(), first = std::move(*build)] { raw->run(first); });
  return self;
}

DevWatcher::~DevWatcher() { stop(); }

bool DevWatcher::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void DevWatcher::note(std::string_view line) const {
  std::ofstream out(options_.log_path, std::ios::app | std::ios::binary);
  out << "[talven] " << line << '\n';
}

std::expected<std::shared_ptr<platform::Child>, std::string> DevWatcher::start_build() {
  auto argv = split_command(options_.config.cmd);
  if (!argv) {
    note("the build command needs a shell; building with: go build -o " + options_.config.bin + " .");
    argv = std::vector<std::string>{"go", "build", "-o", options_.config.bin, "."};
  }
  const fs::path program = (*argv)[0] == "go" ? options_.go : fs::path((*argv)[0]);
  if (stopping()) return std::unexpected(std::string("stopped"));
  note("building...");
  auto child = platform::spawn({.program = program,
                                .args = std::vector<std::string>(argv->begin() + 1, argv->end()),
                                .env = options_.env,
                                .cwd = options_.project_dir,
                                .out = platform::Stdio::file(options_.log_path, platform::Stdio::FileMode::Append),
                                .err = platform::Stdio::same_as_stdout(),
                                .hidden = true,
                                .new_process_group = true,
                                .assign_to_job = true});
  if (!child) return std::unexpected("cannot start the build: " + child.error().reason);
  auto shared = std::make_shared<platform::Child>(std::move(*child));
  std::lock_guard lock(mutex_);
  // stop() came while it started: it saw no build to end, so this one is ended here.
  if (stopping_) platform::kill_process_tree(shared->pid());
  else build_ = shared;
  return shared;
}

bool DevWatcher::finish_build(const std::shared_ptr<platform::Child>& build) {
  auto status = build->wait();
  {
    std::lock_guard lock(mutex_);
    build_.reset();
  }
  if (stopping()) return false;
  if (status && status->success()) return true;
  note("build failed; the last good server keeps running");
  log().warn("Built-in watcher: build failed in {}; the last good server keeps running",
             options_.project_dir.string());
  return false;
}

void DevWatcher::stop_server(bool graceful) {
  if (!server_) return;
  if (graceful && options_.config.send_interrupt && platform::send_interrupt(*server_)) {
    // Asked to stop: it closes its reload streams and its listener, then exits. Given up to the kill
    // delay before it is killed.
    const auto deadline = std::chrono::steady_clock::now() + options_.config.kill_delay;
    for (;;) {
      auto ended = server_->try_wait();
      if (!ended || ended->has_value() || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  if (auto ended = server_->try_wait(); ended && !ended->has_value()) platform::kill_process_tree(server_->pid());
  (void)server_->wait();
  server_.reset();
}

void DevWatcher::restart_server() {
  stop_server(true);
  if (stopping()) return;
  const fs::path binary = in_project(options_.project_dir, options_.config.bin);
  note("running " + options_.config.bin);
  auto child = platform::spawn({.program = binary,
                                .args = options_.config.args_bin,
                                .env = options_.env,
                                .cwd = options_.project_dir,
                                .out = platform::Stdio::file(options_.log_path, platform::Stdio::FileMode::Append),
                                .err = platform::Stdio::same_as_stdout(),
                                .hidden = true,
                                .new_process_group = true,
                                .assign_to_job = true});
  if (!child) {
    note("cannot start " + binary.string() + ": " + child.error().reason);
    return;
  }
  server_ = std::move(*child);
}

void DevWatcher::run(std::shared_ptr<platform::Child> first_build) {
  if (finish_build(first_build)) restart_server();
  first_build.reset();
  while (!stopping()) {
    auto changed = watch_->wait(std::nullopt);
    if (!changed) {
      log().error("Built-in watcher: watching {} failed: {}; the server keeps running without hot reload",
                  options_.project_dir.string(), changed.error());
      note("watching failed (" + changed.error() + "); restart the project to reload changes");
      break;
    }
    if (std::none_of(changed->begin(), changed->end(),
                     [&](const fs::path& p) { return is_relevant(options_.config, p); })) {
      continue;
    }
    // An editor saving several files, or one file in steps, makes one rebuild: later changes within the
    // delay join this one.
    const auto build_at = std::chrono::steady_clock::now() + options_.config.delay;
    while (!stopping()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(build_at - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      (void)watch_->wait(left);
    }
    if (stopping()) break;
    auto build = start_build();
    if (!build) {
      note(build.error());
      continue;
    }
    if (finish_build(*build)) restart_server();
  }
  // Wait for stop() when watching failed: the server keeps serving until then.
  while (!stopping()) (void)watch_->wait(std::nullopt);
  stop_server(false);
  if (options_.config.clean_on_exit && !options_.config.tmp_dir.empty()) {
    const fs::path tmp = in_project(options_.project_dir, options_.config.tmp_dir);
    // Only a folder inside the project: a tmp_dir of ".." or an absolute path is never removed.
    const fs::path rel = tmp.lexically_relative(options_.project_dir);
    if (!rel.empty() && rel != "." && *rel.begin() != "..") {
      std::error_code ec;
      fs::remove_all(tmp, ec);
    }
  }
}

void DevWatcher::stop() {
  std::call_once(stopped_, [this] {
    std::shared_ptr<platform::Child> build;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      build = build_;
    }
    if (watch_) watch_->wake();
    // A build in progress ends with its compiler and linker processes; a build that has just ended is not
    // signalled (its id may no longer be its own).
    if (build) {
      if (auto ended = build->try_wait(); ended && !ended->has_value()) platform::kill_process_tree(build->pid());
    }
    if (thread_.joinable()) thread_.join();
  });
}

}  // namespace talven::projects
