#include "support/serve_process.hpp"

#include <cstdlib>
#include <fstream>

namespace talven::testing {

namespace fs = std::filesystem;

std::filesystem::path app_binary() {
  const char* frozen = std::getenv("TALVEN_TEST_APP_BINARY");
  return frozen && *frozen ? fs::path(frozen) : fs::path(TALVEN_BINARY_PATH);
}

namespace {

ReadyChildOptions serve_options(const ServeOptions& options, const TempDir& scratch) {
  ReadyChildOptions out{.ready_file = scratch / "ready.json", .output_file = scratch / "output.txt",
                        .ready_keys = {"port", "token"}};
  out.argv = {options.binary.string()};
  if (!options.window) out.argv.push_back("--serve");
  out.argv.push_back("--ready-file");
  out.argv.push_back(out.ready_file.string());
  out.argv.insert(out.argv.end(), options.extra_args.begin(), options.extra_args.end());
  out.env = options.env;
  out.env["TALVEN_DATA_DIR"] = options.data_dir.string();
  if (!out.env.count("TALVEN_HOME")) out.env["TALVEN_HOME"] = (options.data_dir / "home").string();
  return out;
}

}  // namespace

ServeProcess::ServeProcess(ServeOptions options, std::chrono::milliseconds timeout)
    : scratch_("talven-serve"),
      child_(serve_options(options, scratch_), timeout),
      port_(child_.ready()["port"].get<std::uint16_t>()),
      token_(child_.ready()["token"].get<std::string>()) {}

ServeProcess::~ServeProcess() = default;  // the child is killed by ReadyChild

RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout) {
  TempDir scratch("talven-run");
  fs::path out = scratch / "output.txt";
  auto child = spawn_with_output(argv, env, out);
  auto code = wait_child(child, timeout);
  if (!code) {
    (void)child.kill();
    wait_child(child, std::chrono::seconds(5));
    return {-1, read_text(out)};
  }
  return {*code, read_text(out)};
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
