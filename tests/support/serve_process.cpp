#include "support/serve_process.hpp"

#include <signal.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "types/json.hpp"

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

// Starts a program with standard output and error in one file, on the application's own spawn code.
platform::Child spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& output) {
  platform::SpawnOptions options;
  options.program = argv.front();
  options.args.assign(argv.begin() + 1, argv.end());
  for (const auto& [k, v] : env) options.env[k] = v;
  options.out = platform::Stdio::file(output);
  options.err = platform::Stdio::same_as_stdout();
  auto child = platform::spawn(options);
  if (!child) throw std::runtime_error("spawn failed: " + child.error().reason);
  return std::move(*child);
}

// The exit code, or 128+signal; none on time-out.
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

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

ServeProcess::ServeProcess(ServeOptions options, std::chrono::milliseconds timeout) : scratch_("talven-serve") {
  fs::path ready = scratch_ / "ready.json";
  std::vector<std::string> argv = {options.binary.string()};
  if (!options.window) argv.push_back("--serve");
  argv.push_back("--ready-file");
  argv.push_back(ready.string());
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  auto env = options.env;
  env["TALVEN_DATA_DIR"] = options.data_dir.string();
  if (!env.count("TALVEN_HOME")) env["TALVEN_HOME"] = (options.data_dir / "home").string();
  child_.emplace(spawn(argv, env, scratch_ / "output.txt"));
  pid_ = static_cast<pid_t>(child_->pid());
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::error_code ec;
    if (fs::exists(ready, ec)) {
      Json j = Json::parse(slurp(ready), nullptr, false);
      if (j.is_object() && j.contains("port")) {
        port_ = j["port"].get<std::uint16_t>();
        token_ = j["token"].get<std::string>();
        return;
      }
    }
    if (auto code = wait_child(*child_, std::chrono::milliseconds(0))) {
      exit_code_ = code;
      throw std::runtime_error("talven --serve exited with " + std::to_string(*code) + ": " + output());
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("talven --serve did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServeProcess::~ServeProcess() {
  if (child_ && !exit_code_) {
    (void)child_->kill();
    wait_child(*child_, std::chrono::seconds(10));
  }
}

std::string ServeProcess::output() const { return slurp(scratch_ / "output.txt"); }

void ServeProcess::signal(int sig) { ::kill(pid_, sig); }

std::optional<int> ServeProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  exit_code_ = wait_child(*child_, timeout);
  return exit_code_;
}

RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout) {
  TempDir scratch("talven-run");
  fs::path out = scratch / "output.txt";
  auto child = spawn(argv, env, out);
  auto code = wait_child(child, timeout);
  if (!code) {
    (void)child.kill();
    wait_child(child, std::chrono::seconds(5));
    return {-1, slurp(out)};
  }
  return {*code, slurp(out)};
}

bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace talven::testing
