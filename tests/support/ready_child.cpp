#include "support/ready_child.hpp"

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

std::string read_if_there(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? read_text(p) : std::string();
}

}  // namespace

platform::Child spawn_with_output(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                  const fs::path& output) {
  platform::SpawnOptions options;
  options.program = argv.front();
  options.args.assign(argv.begin() + 1, argv.end());
  for (const auto& [k, v] : env) options.env[k] = v;
  options.out = platform::Stdio::file(output);
  options.err = platform::Stdio::same_as_stdout();
  options.end_with_parent = true;
  auto child = platform::spawn(options);
  if (!child) throw std::runtime_error("cannot start " + argv.front() + ": " + child.error().reason);
  return std::move(*child);
}

std::optional<int> wait_child(platform::Child& child, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto status = child.try_wait();
    if (!status) return -1;
    if (*status) {
      if ((*status)->code) return *(*status)->code;
      return 128 + (*status)->signal.value_or(0);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ReadyChild::ReadyChild(ReadyChildOptions options, std::chrono::milliseconds timeout)
    : output_file_(options.output_file),
      child_(spawn_with_output(options.argv, options.env, options.output_file)),
      pid_(static_cast<pid_t>(child_.pid())) {
  try {
    wait_ready(options, timeout);
  } catch (...) {
    // The destructor does not run for a constructor that throws: end the child here.
    if (!exit_code_) {
      (void)child_.kill();
      wait_child(child_, std::chrono::seconds(10));
    }
    throw;
  }
}

void ReadyChild::wait_ready(const ReadyChildOptions& options, std::chrono::milliseconds timeout) {
  const std::string name = fs::path(options.argv.front()).filename().string();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The file may be half written when read: only a complete object with every key counts.
    Json j = Json::parse(read_if_there(options.ready_file), nullptr, false);
    bool complete = j.is_object();
    for (const auto& key : options.ready_keys) complete = complete && j.contains(key);
    if (complete) {
      ready_ = std::move(j);
      return;
    }
    if (auto code = wait_child(child_, std::chrono::milliseconds(0))) {
      exit_code_ = code;
      throw std::runtime_error(name + " exited with " + std::to_string(*code) + ": " + output());
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(name + " did not get ready: " + output());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ReadyChild::~ReadyChild() {
  if (!exit_code_) {
    (void)child_.kill();
    wait_child(child_, std::chrono::seconds(10));
  }
}

std::string ReadyChild::output() const { return read_if_there(output_file_); }

void ReadyChild::signal(int sig) { ::kill(pid_, sig); }

std::optional<int> ReadyChild::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  exit_code_ = wait_child(child_, timeout);
  return exit_code_;
}

}  // namespace talven::testing
