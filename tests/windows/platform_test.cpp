// The Windows platform layer on a Windows API (Wine here): command-line quoting read back by the real
// parser, environment blocks, known folders, spawn with pipes, the kill-on-close job, the named-pipe
// single instance and the replacing write.
//
// Not run here, because Wine 8 cannot (they stay covered by the parser tests on Linux): `netstat -ano`
// lists no listeners or pids, `taskkill` rejects /T (so kill_process_tree), and ConPTY output reaches
// only a real console.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "utils/files/write.hpp"
#include "utils/platform/known_folders.hpp"
#include "utils/platform/process.hpp"
#include "utils/platform/single_instance.hpp"
#include "utils/platform/windows/win_base.hpp"
#include "utils/platform/win_command_line.hpp"
#include "utils/platform/windows/env_block.hpp"

namespace fs = std::filesystem;
using namespace talven;
using wintest::self_path;

namespace {

// A fresh folder under the (Wine prefix's) temporary folder, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = fs::path(base) / ("talven-wintest-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string strip_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : strip_cr(text)) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

const std::vector<std::vector<std::string>> kArgumentCases = {
    {"plain", "two words", ""},
    {"a\"quote", "trailing\\", "trailing space\\ ", "\\\\server\\share"},
    {"back\\\\\"slashes", "tab\there", "\"\"", "\\\""},
    {"C:\\Program Files\\Go\\bin\\go.exe", "--flag=with space", "ünïcødé ✓"},
};

}  // namespace

TEST(WindowsCommandLine, TheSystemParserReadsBackEveryArgument) {
  for (const auto& args : kArgumentCases) {
    auto line = platform::windows_command_line("C:\\tools\\prog.exe", args);
    ASSERT_TRUE(line.has_value()) << line.error();
    std::wstring wide = platform::win::widen(*line);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> parsed;
    for (int i = 1; i < count; ++i) parsed.push_back(platform::win::narrow(argv[i]));
    LocalFree(argv);
    EXPECT_EQ(parsed, args) << *line;
  }
}

TEST(WindowsCommandLine, AChildProcessReceivesTheArgumentsUnchanged) {
  for (const auto& args : kArgumentCases) {
    // The C run-time's own split: what a real child program sees in argv. Empty arguments print as empty
    // lines, so compare line by line.
    std::vector<std::string> role_args = {"--role=args"};
    role_args.insert(role_args.end(), args.begin(), args.end());
    auto r = platform::run_captured({.program = self_path(), .args = role_args, .hidden = true});
    ASSERT_TRUE(r.has_value()) << r.error().reason;
    EXPECT_EQ(r->status.code, 0);
    auto got = lines_of(r->stdout_text);
    got.resize(args.size());
    // Non-ASCII text goes through the console code page in the child's narrow argv, so only compare the
    // ASCII cases byte for byte.
    bool ascii = std::all_of(args.begin(), args.end(), [](const std::string& a) {
      return std::all_of(a.begin(), a.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    });
    if (ascii) {
      EXPECT_EQ(got, args);
    }
  }
}

TEST(WindowsCommandLine, BatchFilesRefuseArgumentsCmdWouldReinterpret) {
  for (const std::string& bad : {std::string("%PATH%"), std::string("say \"hi\""), std::string("line\nbreak")}) {
    EXPECT_FALSE(platform::windows_command_line("C:\\npm\\codex.cmd", std::vector<std::string>{bad}).has_value())
        << bad;
  }
  EXPECT_TRUE(platform::windows_command_line("C:\\npm\\codex.cmd", std::vector<std::string>{"--yolo"}).has_value());
}

TEST(WindowsEnvironment, BlockAppliesOverridesCaseInsensitivelyAndStaysSorted) {
  SetEnvironmentVariableW(L"TALVEN_WINTEST_REMOVE", L"1");
  SetEnvironmentVariableW(L"TALVEN_WINTEST_KEEP", L"kept");
  platform::EnvOverrides overrides = {
      {"path", std::string("C:\\only\\here")},
      {"TALVEN_WINTEST_NEW", std::string("new value")},
      {"talven_wintest_remove", std::nullopt},
  };
  std::wstring block = platform::win::environment_block(overrides, false);
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block.substr(block.size() - 2), std::wstring(L"\0\0", 2));

  std::vector<std::wstring> entries;
  for (size_t pos = 0; pos < block.size() && block[pos] != L'\0';) {
    size_t end = block.find(L'\0', pos);
    entries.push_back(block.substr(pos, end - pos));
    pos = end + 1;
  }
  auto upper_name = [](const std::wstring& e) {
    std::wstring n = e.substr(0, e.find(L'=', 1));
    std::transform(n.begin(), n.end(), n.begin(), ::towupper);
    return n;
  };
  int paths = 0;
  bool kept = false, added = false;
  for (const auto& e : entries) {
    auto name = upper_name(e);
    if (name == L"PATH") {
      ++paths;
      EXPECT_EQ(e.substr(e.find(L'=', 1) + 1), L"C:\\only\\here");
    }
    EXPECT_NE(name, L"TALVEN_WINTEST_REMOVE");
    kept |= e == L"TALVEN_WINTEST_KEEP=kept";
    added |= e == L"TALVEN_WINTEST_NEW=new value";
  }
  EXPECT_EQ(paths, 1);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(added);
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(upper_name(entries[i - 1]), upper_name(entries[i])) << "not sorted at " << i;
  }
}

TEST(WindowsKnownFolders, ResolveToTheUsersFoldersAndTheExecutable) {
  auto roaming = platform::roaming_app_data_folder();
  ASSERT_TRUE(roaming.has_value()) << roaming.error();
  EXPECT_EQ(roaming->filename(), "Roaming");
  auto local = platform::local_app_data_folder();
  ASSERT_TRUE(local.has_value()) << local.error();
  EXPECT_EQ(local->filename(), "Local");
  auto profile = platform::profile_folder();
  EXPECT_FALSE(profile.empty());
  EXPECT_TRUE(fs::is_directory(profile));
  EXPECT_EQ(platform::executable_folder(), self_path().parent_path());
}

TEST(WindowsSpawn, PipesCarryInputAndOutputAndExitCodesArrive) {
  auto child = platform::spawn({.program = self_path(), .args = {"--role=echo"}, .in = platform::Stdio::pipe(),
                                .out = platform::Stdio::pipe(), .hidden = true});
  ASSERT_TRUE(child.has_value()) << child.error().reason;
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(in->write_all("hello\nwörld\n").has_value());
  in->close();
  auto text = out->read_to_end();
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(strip_cr(*text), "hello\nwörld\n");
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);

  auto unknown = platform::run_captured({.program = self_path(), .args = {"--role=no-such-role"}, .hidden = true});
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->status.code, 2);
}

TEST(WindowsSpawn, AMissingProgramIsAnErrorWithTheSystemsReason) {
  auto child = platform::spawn({.program = "C:\\no\\such\\program.exe"});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().step, platform::SpawnError::Step::Start);
  EXPECT_FALSE(child.error().reason.empty());
}

TEST(WindowsSpawn, KillEndsTheChildAndWaitReportsIt) {
  auto child = platform::spawn({.program = self_path(), .args = {"--role=sleep"}, .hidden = true});
  ASSERT_TRUE(child.has_value()) << child.error().reason;
  std::uint32_t pid = child->pid();
  EXPECT_TRUE(wintest::process_alive(pid));
  ASSERT_TRUE(child->kill().has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->success());
  EXPECT_TRUE(wintest::wait_process_gone(pid, 10000));
  EXPECT_TRUE(child->kill().has_value()) << "a second kill of an ended child succeeds";
}

TEST(WindowsJob, ChildrenInTheCleanupJobDieWhenTheApplicationEnds) {
  // The stand-in application creates the job, starts a sleeper in it and exits without ending it: the
  // job's last handle closes with the process, and kill-on-close must take the sleeper along.
  auto r = platform::run_captured({.program = self_path(), .args = {"--role=job-parent"}, .hidden = true});
  ASSERT_TRUE(r.has_value()) << r.error().reason;
  ASSERT_EQ(r->status.code, 0) << r->stderr_text;
  std::optional<std::uint32_t> pid;
  for (const auto& line : lines_of(r->stdout_text)) {
    if (line.starts_with("PID=")) pid = static_cast<std::uint32_t>(std::stoul(line.substr(4)));
  }
  ASSERT_TRUE(pid.has_value()) << r->stdout_text;
  EXPECT_TRUE(wintest::wait_process_gone(*pid, 15000)) << "the sleeper " << *pid << " outlived its job";
}

TEST(WindowsSingleInstance, ASecondLaunchHandsItsArgumentsToTheFirstOverTheNamedPipe) {
  ScratchDir data;
  auto first = platform::claim_single_instance(data.path(), {.args = {}, .cwd = "C:\\"});
  ASSERT_TRUE(first.has_value()) << first.error();
  auto* instance = std::get_if<std::unique_ptr<platform::SingleInstance>>(&*first);
  ASSERT_NE(instance, nullptr) << "the first claim must own the instance";

  std::mutex m;
  std::condition_variable cv;
  std::optional<platform::LaunchMessage> received;
  (*instance)->listen([&](platform::LaunchMessage msg) {
    std::lock_guard lock(m);
    received = std::move(msg);
    cv.notify_all();
  });

  auto second = platform::run_captured({.program = self_path(),
                                        .args = {"--role=second-launch", data.path().string(),
                                                 "talven://auth?code=abc", "two words"},
                                        .hidden = true});
  ASSERT_TRUE(second.has_value()) << second.error().reason;
  EXPECT_EQ(second->status.code, 0) << "the second launch did not hand over";
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(15), [&] { return received.has_value(); }));
  EXPECT_EQ(received->args, (std::vector<std::string>{"talven://auth?code=abc", "two words"}));
  EXPECT_EQ(received->cwd, "C:\\work");
}

TEST(WindowsFiles, TheReplacingWriteSwapsWholeContentAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  fs::path target = dir.path() / "preferences.json";
  ASSERT_TRUE(files::write_in_place(target, "{\"old\": true}").has_value());
  for (int i = 0; i < 20; ++i) {
    std::string body = "{\"round\": " + std::to_string(i) + "}";
    auto w = files::write_replacing(target, body);
    ASSERT_TRUE(w.has_value()) << w.error().reason;
    auto read = files::read_all(target);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, body);
  }
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"preferences.json"});
}
