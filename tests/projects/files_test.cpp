// The file-system parts of the project lifecycle: the template copy, the folder removal and the
// hot-reload configuration patch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/projects/air_toml.hpp"
#include "commands/projects/copy_dir.hpp"
#include "commands/projects/remove_dir.hpp"
#include "immutable_file.hpp"
#include "support/log_capture.hpp"
#include "utils/platform/platform_info.hpp"
#include "support/temp_dir.hpp"

namespace talven::projects {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(CopyDirRecursive, CopiesTheTreeButNoDbFiles) {
  TempDir tmp;
  const fs::path src = tmp / "src";
  write_text(src / "main.go", "package main\n");
  write_text(src / "local.db", "sqlite");
  write_text(src / "keep.db3", "sqlite3");
  write_text(src / "data" / "nested.db", "x");
  write_text(src / "data" / "notes.DB", "upper case is another extension");
  write_text(src / ".db", "a dot file, no extension");
  write_text(src / ".talven" / "CLAUDE.md", "# hi");
  fs::create_directories(src / "empty");
  write_text(src / "run.sh", "#!/bin/sh\n");
  fs::permissions(src / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directory_symlink(src / "data", src / "linked");

  const fs::path dst = tmp / "out" / "project";
  ASSERT_TRUE(copy_dir_recursive(src, dst).has_value());

  EXPECT_EQ(read_text(dst / "main.go"), "package main\n");
  EXPECT_EQ(read_text(dst / "keep.db3"), "sqlite3");
  EXPECT_EQ(read_text(dst / ".talven" / "CLAUDE.md"), "# hi");
  EXPECT_TRUE(fs::exists(dst / "data" / "notes.DB"));
  EXPECT_TRUE(fs::exists(dst / ".db"));
  EXPECT_TRUE(fs::is_directory(dst / "empty"));
  EXPECT_FALSE(fs::exists(dst / "local.db"));
  EXPECT_FALSE(fs::exists(dst / "data" / "nested.db"));
  // A linked folder is copied as a real folder, with the same skip rule.
  EXPECT_FALSE(fs::is_symlink(dst / "linked"));
  EXPECT_TRUE(fs::exists(dst / "linked" / "notes.DB"));
  EXPECT_FALSE(fs::exists(dst / "linked" / "nested.db"));
  EXPECT_NE(fs::status(dst / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(CopyDirRecursive, NamesTheStepThatFailed) {
  TempDir tmp;
  auto missing = copy_dir_recursive(tmp / "nope", tmp / "dst");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "Failed to read dir " + (tmp / "nope").string() + ": No such file or directory (os error 2)");

  write_text(tmp / "file", "x");
  auto blocked = copy_dir_recursive(tmp / "nope", tmp / "file" / "dst");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, ProjectError::Kind::IoError);
  EXPECT_TRUE(blocked.error().message.starts_with("Failed to create dir " + (tmp / "file" / "dst").string() + ": "))
      << blocked.error().message;
}

TEST(RemoveDirWithShell, RemovesReadOnlyContentWithoutFollowingLinksOut) {
  TempDir tmp;
  const fs::path outside = tmp / "outside";
  write_text(outside / "precious.txt", "keep me");
  const fs::path dir = tmp / "project";
  write_text(dir / "a" / "b" / "readonly.txt", "x");
  fs::permissions(dir / "a" / "b" / "readonly.txt", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(dir / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  fs::create_directory_symlink(outside, dir / "link-to-outside");
  fs::create_symlink(outside / "precious.txt", dir / "a" / "file-link");
  fs::create_symlink(tmp / "gone", dir / "dangling");

  ASSERT_TRUE(remove_dir_with_shell(dir).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_EQ(read_text(outside / "precious.txt"), "keep me");

  // The folder itself being a link: the link goes, its target stays.
  fs::create_directory_symlink(outside, tmp / "project-link");
  ASSERT_TRUE(remove_dir_with_shell(tmp / "project-link").has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "project-link")));
  EXPECT_EQ(read_text(outside / "precious.txt"), "keep me");

  EXPECT_TRUE(remove_dir_with_shell(tmp / "never-existed").has_value());
}

TEST(RemoveDirWithShell, RemovesWhatItCanAndReportsTheEntryThatStayed) {
  TempDir tmp;
  const fs::path dir = tmp / "project";
  write_text(dir / "first.txt", "x");
  write_text(dir / "locked" / "file.txt", "x");
  write_text(dir / "zz" / "other.txt", "x");
  testing::ImmutableFile lock(dir / "locked" / "file.txt");
  if (!lock.ok()) GTEST_SKIP() << "the immutable attribute is not available on this file system";

  auto removed = remove_dir_with_shell(dir);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(),
            "cannot remove " + (dir / "locked" / "file.txt").string() + ": Operation not permitted (os error 1)");
  EXPECT_TRUE(fs::exists(dir / "locked" / "file.txt"));
  EXPECT_FALSE(fs::exists(dir / "first.txt"));
  EXPECT_FALSE(fs::exists(dir / "zz"));
}

TEST(AirToml, PatchGivesTheBinaryTheExecutableSuffix) {
  const std::string original =
      "[build]\n"
      "  cmd = \"go build -o ./tmp/main .\"\n"
      "  bin = \"./tmp/main\"\n"
      "  full_bin = \"./tmp/main --flag\"\n";
  const std::string patched = patch_air_toml_text(original, ".exe");
  EXPECT_EQ(patched,
            "[build]\n"
            "  cmd = \"go build -o ./tmp/main.exe .\"\n"
            "  bin = \"./tmp/main.exe\"\n"
            "  full_bin = \"./tmp/main --flag\"\n");
  EXPECT_EQ(patch_air_toml_text(patched, ".exe"), patched);  // idempotent
  EXPECT_EQ(patch_air_toml_text(original, ""), original);    // no suffix: nothing to do
}

TEST(AirToml, FilePatchFollowsThePlatformSuffix) {
  TempDir tmp;
  const std::string text = "bin = \"./tmp/main\"\ncmd = \"go build -o ./tmp/main .\"\n";
  write_text(tmp / ".air.toml", text);
  testing::LogCapture logs;
  patch_air_toml_for_windows(tmp.path());
  patch_air_toml_for_windows(tmp / "no-such-project");  // missing file: silently nothing
  const std::string expected = patch_air_toml_text(text, platform::kExeSuffix);
  EXPECT_EQ(read_text(tmp / ".air.toml"), expected);
  EXPECT_EQ(logs.contains("talven_lib::commands::projects", "INFO", "Patched .air.toml for Windows"), expected != text);
}

}  // namespace
}  // namespace talven::projects
