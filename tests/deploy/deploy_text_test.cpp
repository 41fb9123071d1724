// The texts a deploy produces: the files, the script, app names and the value checks, output lines.
#include <gtest/gtest.h>

#include "commands/deploy/app_name.hpp"
#include "commands/deploy/deploy_files.hpp"
#include "commands/deploy/deploy_script.hpp"
#include "commands/deploy/line_reader.hpp"
#include "commands/deploy/runner.hpp"
#include "lib/settings.hpp"
#include "utils/platform/script.hpp"

namespace talven {
namespace {

using namespace deploy;

// The comparisons cover the whole text, so a changed indent, key order or missing final newline
// fails here too.
TEST(DeployFiles, KoYamlAndFlyTomlAreWrittenByteForByte) {
  // The argument is only the host: the repository, tag and build flags come from the function
  // itself.
  EXPECT_EQ(ko_yaml_text("gcr.io"),
            "defaultBaseImage: gcr.io/distroless/static-debian12:nonroot\n"
            "builds:\n"
            "  - id: .\n"
            "    flags:\n"
            "      - -tags\n"
            "      - prod\n");
  // Shared by both cases below, which pins that a volume only appends to this text and alters none
  // of it.
  const std::string without_volume =
      "app = \"talven-shop\"\n"
      "primary_region = \"iad\"\n"
      "\n"
      "[env]\n"
      "  PORT = \"8080\"\n"
      "\n"
      "[http_service]\n"
      "  internal_port = 8080\n"
      "  force_https = true\n"
      "  auto_start_machines = true\n"
      "  auto_stop_machines = \"suspend\"\n"
      "  min_machines_running = 1\n"
      "\n"
      "[[vm]]\n"
      "  size = \"shared-cpu-1x\"\n"
      "  memory = \"256mb\"\n";
  // Without a volume the whole [mounts] table is left out, rather than written with an empty
  // source.
  EXPECT_EQ(fly_toml_text("talven-shop", std::nullopt), without_volume);
  EXPECT_EQ(fly_toml_text("talven-shop", "vol_123"),
            without_volume + "\n[mounts]\n  source = \"vol_123\"\n  destination = \"/home/coder/persist\"\n");
}

// The user name "x" and the token are joined by a colon before encoding, and the space inside the
// token is kept.
TEST(DeployFiles, DockerConfigIsCompactWithTheTokenInBasicAuth) {
  // base64("x:FlyV1 abc") = "eDpGbHlWMSBhYmM="
  EXPECT_EQ(docker_config_text("registry.fly.io", "FlyV1 abc"),
            R"({"credsStore":"","auths":{"registry.fly.io":{"auth":"eDpGbHlWMSBhYmM="}}})");
}

TEST(DeployScript, FourChainedCommandsWithTheHaFlagBelowTwoMachines) {
  // The boundary lies between 1 and 2: from two machines on the flag is an empty string.
  EXPECT_EQ(ha_flag(0), "--ha=false");
  EXPECT_EQ(ha_flag(1), "--ha=false");
  EXPECT_EQ(ha_flag(2), "");
  EXPECT_EQ(ha_flag(3), "");
  // This must name the same repository as ko_docker_repo plus ":latest": ko pushes there under the
  // tag "latest", and flyctl then deploys that very image.
  EXPECT_EQ(image_reference("registry.fly.io", "talven-shop"), "registry.fly.io/talven-shop:latest");
  EXPECT_EQ(ko_docker_repo("registry.fly.io", "talven-shop"), "registry.fly.io/talven-shop");
  // The steps are joined by &&, so a failed build ends the chain and flyctl never deploys an older
  // image.
  EXPECT_EQ(deploy_script("--ha=false", "registry.fly.io/a:latest", "a"),
            "printf '%s\\n' '==> Building image with ko...' && ko build --bare -t latest . && "
            "printf '%s\\n' '==> Deploying to Fly.io...' && "
            "flyctl deploy --ha=false --image registry.fly.io/a:latest --app a");
  // The Windows interpreter gets the same chain; its echo escapes what cmd would read as a redirection.
  EXPECT_EQ(platform::windows_echo_command("==> Building image with ko..."), "echo ==^> Building image with ko...");
  // The caret is itself an escape character for cmd, so it is doubled like the others are
  // prefixed.
  EXPECT_EQ(platform::windows_echo_command("a & b | (c) ^ <d>"), "echo a ^& b ^| ^(c^) ^^ ^<d^>");
  // A single quote cannot be escaped inside single quotes: the string is closed, \' is added and
  // the string is opened again.
  EXPECT_EQ(platform::posix_echo_command("it's"), R"(printf '%s\n' 'it'\''s')");
}

TEST(DeployScript, ValuesFromTheServiceOrTheUserAreCheckedBeforeUse) {
  // Both hosts are valid here, so a refusal in the table below can only come from the app name or
  // the volume.
  Settings settings = Settings::for_data_dir("/tmp/unused");
  settings.fly_registry = "registry.fly.io";
  settings.base_image_registry = "gcr.io";
  struct Case {
    std::string app;
    std::optional<std::string> volume;
    bool ok;
  };
  // The last two cases pair a good app name with a bad volume. A quote and newline would end the
  // TOML string and open a new table; an empty volume is refused, unlike an absent one.
  const Case cases[] = {
      {"talven-shop", "vol_abc-1", true},
      {"café-2", std::nullopt, true},  // letters of any script are name characters
      {"", std::nullopt, false},
      {"-x", std::nullopt, false},  // flyctl would take it for an option
      {"shop; rm -rf ~", std::nullopt, false},
      {"a&b", std::nullopt, false},
      {"$(id)", std::nullopt, false},
      {"a\"b", std::nullopt, false},
      {"a b", std::nullopt, false},
      {"a\nb", std::nullopt, false},
      {"%PATH%", std::nullopt, false},
      {"shop", "vol\" ]\n[x", false},
      {"shop", "", false},
  };
  for (const auto& c : cases) {
    auto checked = check_deploy_values(settings, c.app, c.volume);
    EXPECT_EQ(checked.has_value(), c.ok) << c.app << " " << c.volume.value_or("-");
    if (!checked) {
      EXPECT_EQ(checked.error().kind, DeployError::Kind::ServerError);
    }
  }
  EXPECT_EQ(check_deploy_values(settings, "x; y", std::nullopt).error().message,
            "Invalid Fly.io app name 'x; y': only letters, digits and inner hyphens are allowed");

  // A port is accepted after the host, but a path, a space, a leading hyphen or a colon with no
  // port is not.
  for (std::string host : {"registry.fly.io", "127.0.0.1:5000", "gcr.io"}) EXPECT_TRUE(is_valid_registry_host(host)) << host;
  for (std::string host : {"", "gcr.io/x", "a b", "gcr.io && x", "-gcr.io", "gcr.io:"}) {
    EXPECT_FALSE(is_valid_registry_host(host)) << host;
  }
  settings.fly_registry = "evil.io && x";
  EXPECT_EQ(check_deploy_values(settings, "shop", std::nullopt).error().message,
            "Invalid Fly.io registry host 'evil.io && x'");
  // Restored first, otherwise the next refusal would come from this host and prove nothing about
  // the base image registry.
  settings.fly_registry = "registry.fly.io";
  // This host goes into .ko.yaml, where a newline would end the value and start another line.
  settings.base_image_registry = "gcr.io\n#";
  EXPECT_FALSE(check_deploy_values(settings, "shop", std::nullopt).has_value());
}

TEST(AppName, NormalisationLowersAndReplacesEverythingButLettersDigitsAndHyphens) {
  // Each replaced character gives one hyphen, runs are kept and only the ends are trimmed: "Shop_2
  // (beta)" becomes "shop-2--beta-", then "shop-2--beta". "!!!" becomes "---", then nothing. The
  // "\xff" literal is split because the hex escape would otherwise take the "b" as a digit.
  const std::pair<std::string, std::string> cases[] = {
      {"My Shop!", "my-shop"},
      {"Café Über", "café-über"},
      {"a!?b", "a--b"},
      {"--x--", "x"},
      {"a--b", "a--b"},
      {"Shop_2 (beta)", "shop-2--beta"},
      {"!!!", ""},
      {"ÀÉÎ", "àéî"},
      {"日本 app", "日本-app"},
      {"a\xff" "b", "a-b"},  // not UTF-8: the replacement character is no letter
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalise_fly_app_name(input), expected) << input;
  EXPECT_TRUE(is_valid_app_name("café-über"));
  // Normalising replaces a malformed byte, but the validity check refuses it.
  EXPECT_FALSE(is_valid_app_name("a\xff"));
}

TEST(DeployRunner, TheFailureMessageCarriesTheStderrTail) {
  // With no stderr lines the colon is dropped as well; otherwise each line follows its own newline
  // and none trails.
  EXPECT_EQ(exit_failure_message(2, {}), "Deploy process exited with code 2");
  EXPECT_EQ(exit_failure_message(1, {"a", "b"}), "Deploy process exited with code 1:\na\nb");
}

}  // namespace
}  // namespace talven
