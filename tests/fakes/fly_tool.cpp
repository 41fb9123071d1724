// A stand-in for ko and flyctl in the deploy tests. The test copies this program to where the tool paths
// expect the real tools (ToolsDir/ko/ko and HomeDir/.fly/bin/flyctl); its role comes from its own file
// name. Beside itself it finds:
//   <program>.scenario.json  what to do per command (written by the test; absent: succeed silently)
//   <program>.calls.jsonl    one JSON line appended per call: argv, working folder, pid, the whole
//                            environment and, for the deploy steps, the files they rely on
// A command line outside the ko and flyctl contracts the application relies on is refused with exit
// code 64, as are missing deploy variables, so a test fails when the application strays from them.
//
// Scenario: {"<command>": {"output": [{"out": "line"} | {"err": "line"}, ...], "stdout": "raw text",
//            "exit": 0, "wait_for": "<file>"}}, where <command> is "build" for ko and "auth whoami",
//            "auth login", "auth token", "apps info", "apps create", "apps destroy", "deploy",
//            "machine list" or "version" for flyctl. Lines are flushed one by one, in order; "stdout" is
//            printed as it stands after them; then the program waits (at most 60 s) until <file> exists,
//            and exits with "exit".
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%o", st.st_mode & 0777);
  return buf;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// The command name of a call, or empty when the command line is not one of the contract's.
std::string flyctl_command(const std::vector<std::string>& a) {
  auto is = [&](std::initializer_list<const char*> expected) {
    if (a.size() != expected.size()) return false;
    std::size_t i = 0;
    for (const char* e : expected) {
      if (e != nullptr && a[i] != e) return false;
      if (e == nullptr && (a[i].empty() || a[i][0] == '-')) return false;
      ++i;
    }
    return true;
  };
  if (is({"auth", "whoami"})) return "auth whoami";
  if (is({"auth", "login"})) return "auth login";
  if (is({"auth", "token"})) return "auth token";
  if (is({"apps", "info", nullptr, "--json"})) return "apps info";
  if (is({"apps", "create", nullptr, "--org", "personal"})) return "apps create";
  if (is({"apps", "destroy", nullptr, "--yes"})) return "apps destroy";
  if (is({"deploy", "--ha=false", "--image", nullptr, "--app", nullptr}) || is({"deploy", "--image", nullptr, "--app", nullptr})) {
    return "deploy";
  }
  if (is({"machine", "list", "--app", nullptr, "--json"})) return "machine list";
  if (is({"version"})) return "version";
  return "";
}

int refuse(const std::string& why) {
  std::cerr << "fake tool: " << why << std::endl;
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  std::string role = self.filename().string();
  std::vector<std::string> args(argv + 1, argv + argc);

  Json call = Json::object();
  call["argv"] = args;
  call["cwd"] = fs::current_path().string();
  call["pid"] = ::getpid();
  Json env = Json::object();
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  call["env"] = env;

  std::string command;
  std::string problem;
  if (role == "ko") {
    command = "build";
    if (args != std::vector<std::string>{"build", "--bare", "-t", "latest", "."}) problem = "unexpected ko command line";
    std::string docker_config = env_or_empty("DOCKER_CONFIG");
    if (env_or_empty("KO_DOCKER_REPO").empty() || docker_config.empty()) problem = "KO_DOCKER_REPO and DOCKER_CONFIG must be set";
    if (!docker_config.empty()) {
      fs::path file = fs::path(docker_config) / "config.json";
      call["docker_config"] = {{"text", read_file(file)}, {"file_mode", mode_of(file)}, {"dir_mode", mode_of(docker_config)}};
    }
    if (fs::exists(".ko.yaml")) call["ko_yaml"] = read_file(".ko.yaml");
  } else {
    command = flyctl_command(args);
    if (command.empty()) problem = "unexpected flyctl command line";
    if ((command == "deploy" || command == "machine list") && env_or_empty("FLY_API_TOKEN").empty()) {
      problem = "FLY_API_TOKEN must be set";
    }
    if (command == "deploy") {
      if (!fs::exists("fly.toml")) problem = "no fly.toml in the working folder";
      call["fly_toml"] = read_file("fly.toml");
    }
  }
  call["command"] = command;
  {
    std::ofstream calls(self.string() + ".calls.jsonl", std::ios::app);
    calls << call.dump() << '\n';
  }
  if (!problem.empty()) return refuse(problem);

  Json scenario = Json::object();
  fs::path scenario_file = self.string() + ".scenario.json";
  if (fs::exists(scenario_file)) scenario = Json::parse(read_file(scenario_file), nullptr, false);
  Json step = scenario.is_object() && scenario.contains(command) ? scenario[command] : Json::object();

  for (const auto& line : step.value("output", Json::array())) {
    if (line.contains("out")) {
      std::cout << line["out"].get<std::string>() << '\n' << std::flush;
    } else if (line.contains("err")) {
      std::cerr << line["err"].get<std::string>() << '\n' << std::flush;
    }
  }
  if (step.contains("stdout")) std::cout << step["stdout"].get<std::string>() << std::flush;
  if (step.contains("wait_for")) {
    fs::path release = step["wait_for"].get<std::string>();
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(release)) {
      if (std::chrono::steady_clock::now() > give_up) return refuse("never released");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return step.value("exit", 0);
}
