// The talven:// handler registration that the run command performs: the desktop's own lookup (GLib's, as
// a browser's "open this link" uses) must find the executable and hand it the link as one argument,
// whatever characters the executable's path holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// TALVEN_TEST_FIXTURES is <source>/tests/fixtures (which need not exist, so the path is taken apart, not
// resolved).
const fs::path kScript =
    fs::path(TALVEN_TEST_FIXTURES).parent_path().parent_path() / "scripts" / "register-url-scheme.sh";

TEST(UrlSchemeRegistration, TheDesktopOpensTalvenLinksWithTheRegisteredExecutable) {
  if (!testing::program_on_path("gio")) GTEST_SKIP() << "gio is not installed (package libglib2.0-bin)";
  testing::TempDir home;
  // A path with a space and every character the desktop entry's quoting rules treat specially.
  fs::path folder = home / "my apps" / "t\"a$l`v\\en";
  fs::create_directories(folder);
  fs::path exe = folder / "talven";
  fs::path record = home / "args.txt";
  // The record is renamed into place, so it is complete once it exists.
  testing::write_text(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                               ".partial'\nmv '" + record.string() + ".partial' '" + record.string() + "'\n");
  ::chmod(exe.c_str(), 0755);
  // Only this test's folders: nothing of the machine's own desktop set-up takes part.
  std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"XDG_CONFIG_HOME", (home / "config").string()},
                                            {"XDG_DATA_DIRS", (home / "none").string()},
                                            {"XDG_CONFIG_DIRS", (home / "none").string()}};

  auto registered = testing::run_program({kScript.string(), exe.string()}, env, 60s);
  ASSERT_EQ(registered.exit_code, 0) << registered.output;
  auto entry = home / "data" / "applications" / "dev.talven.desktop.desktop";
  std::string text = testing::read_text(entry);
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/talven;\n"), std::string::npos) << text;
  if (testing::program_on_path("desktop-file-validate")) {
    auto valid = testing::run_program({"desktop-file-validate", entry.string()}, env, 30s);
    EXPECT_EQ(valid.exit_code, 0) << valid.output;
  }

  const std::string link = "talven://auth?code=abc&state=x y";
  auto opened = testing::run_program({"gio", "open", link}, env, 30s);
  ASSERT_EQ(opened.exit_code, 0) << opened.output;
  EXPECT_EQ(testing::wait_for_file(record), link + "\n") << "the registered executable did not start, or got other arguments";

  // Registering again (the next run) replaces the entry instead of adding another.
  ASSERT_EQ(testing::run_program({kScript.string(), exe.string()}, env, 60s).exit_code, 0);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(home / "data" / "applications")) {
    if (e.path().extension() == ".desktop") ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(UrlSchemeRegistration, ARelativePathIsRefused) {
  testing::TempDir home;
  auto result = testing::run_program({kScript.string(), "build/talven"},
                                     {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}}, 30s);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_FALSE(fs::exists(home / "data" / "applications" / "dev.talven.desktop.desktop"));
}

}  // namespace
}  // namespace talven
