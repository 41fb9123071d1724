#include "support/serve_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "types/json.hpp"

extern char** environ;

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> build_env(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : overrides) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& output) {
  auto envs = build_env(env);
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, c_argv[0], &actions, &attr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
  return pid;
}

std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0) return -1;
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
  pid_ = spawn(argv, env, scratch_ / "output.txt");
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
    if (auto code = wait_pid(pid_, std::chrono::milliseconds(0))) {
      exit_code_ = code;
      throw std::runtime_error("talven --serve exited with " + std::to_string(*code) + ": " + output());
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("talven --serve did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    wait_pid(pid_, std::chrono::seconds(10));
  }
}

std::string ServeProcess::output() const { return slurp(scratch_ / "output.txt"); }

void ServeProcess::signal(int sig) { ::kill(pid_, sig); }

std::optional<int> ServeProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  exit_code_ = wait_pid(pid_, timeout);
  return exit_code_;
}

RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout) {
  TempDir scratch("talven-run");
  fs::path out = scratch / "output.txt";
  pid_t pid = spawn(argv, env, out);
  auto code = wait_pid(pid, timeout);
  if (!code) {
    ::kill(pid, SIGKILL);
    wait_pid(pid, std::chrono::seconds(5));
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
