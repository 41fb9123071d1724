// The shipped Go template builds with the Go version Debian offers (the oldest the template supports), in
// both the development and the deployed form, and holds what the backend relies on.
#include <gtest/gtest.h>

#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

namespace talven {
namespace {

namespace fs = std::filesystem;

const fs::path kTemplate = fs::path(TALVEN_SOURCE_DIR) / "workspace-go";

TEST(GoTemplate, HoldsWhatTheBackendReliesOn) {
  for (const char* f : {"go.mod", "main.go", ".air.toml", ".talven/CLAUDE.md", ".talven/GEMINI.md",
                        ".talven/AGENTS.md", ".talven/CODEX.md", "local.db"}) {
    EXPECT_TRUE(fs::is_regular_file(kTemplate / f)) << f;
  }
  const std::string air = testing::read_text(kTemplate / ".air.toml");
  EXPECT_NE(air.find("bin = \"./tmp/main\""), std::string::npos);
  EXPECT_NE(air.find("go build -o ./tmp/main ."), std::string::npos);
  EXPECT_EQ(testing::read_text(kTemplate / "go.mod").find("require"), std::string::npos);  // standard library only
}

TEST(GoTemplate, VetsAndBuildsForDevelopmentAndDeploy) {
  if (!fs::exists("/usr/bin/go")) GTEST_SKIP() << "Debian's golang-go is not installed";
  testing::TempDir tmp;
  fs::copy(kTemplate, tmp / "app", fs::copy_options::recursive);
  const std::map<std::string, std::string> env = {{"GOPROXY", "off"}, {"GOFLAGS", ""}};
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"/usr/bin/go", "vet", "./..."},
           {"/usr/bin/go", "vet", "-tags", "prod", "./..."},
           {"/usr/bin/go", "build", "-o", (tmp / "dev-bin").string(), "."},
           {"/usr/bin/go", "build", "-tags", "prod", "-o", (tmp / "prod-bin").string(), "."},
       }) {
    std::vector<std::string> in_dir = {"/usr/bin/env", "-C", (tmp / "app").string()};
    in_dir.insert(in_dir.end(), argv.begin(), argv.end());
    auto r = testing::run_program(in_dir, env, std::chrono::seconds(240));
    EXPECT_EQ(r.exit_code, 0) << argv[1] << ": " << r.output;
  }
}

}  // namespace
}  // namespace talven
