#include <algorithm>
#include <cctype>

#include "commands/deploy/app_name.hpp"
#include "commands/deploy/commands.hpp"
#include "commands/deploy/deploy_files.hpp"
#include "commands/deploy/deploy_script.hpp"
#include "commands/deploy/flyctl.hpp"
#include "commands/deploy/job_registry.hpp"
#include "commands/deploy/launch.hpp"
#include "commands/deploy/project_link.hpp"
#include "commands/deploy/tools.hpp"
#include "commands/setup/tool_env.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/ids.hpp"
#include "utils/text/utf8.hpp"

namespace talven::deploy {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// The app for this deploy: reused when the user owns it, created otherwise. True when this call created
// it (the runner destroys it again if the first deploy does not succeed).
std::expected<bool, DeployError> ensure_app(AppContext& ctx, std::string_view project_id, const fs::path& flyctl_path,
                                            const std::string& app, bool linked) {
  auto& log = logging::get(log_target::kDeploy);
  log.info("Deploy BYOF: checking if user owns Fly app '{}'", app);
  auto info = flyctl::run(flyctl_path, flyctl::apps_info_args(app));
  bool owned = info && info->status.success();
  if (linked) {
    if (owned) return false;
    log.warn("Deploy BYOF: Fly app '{}' no longer exists, clearing link", app);
    (void)set_deployed_slug(ctx, project_id, std::nullopt);
    return std::unexpected(
        DeployError::AppNotFound("Fly app '" + app + "' no longer exists. Please set up deployment again."));
  }
  if (owned) {
    log.info("Deploy BYOF: user already owns Fly app '{}', reusing", app);
    return false;
  }
  log.info("Deploy BYOF: creating Fly app '{}'", app);
  auto created = flyctl::run(flyctl_path, flyctl::apps_create_args(app));
  if (!created) return std::unexpected(DeployError::ServerError("Failed to create Fly app: " + created.error().reason));
  if (!created->status.success()) {
    std::string reason = lower_ascii(created->stderr_text);
    if (reason.find("already exists") != std::string::npos || reason.find("already been taken") != std::string::npos) {
      return std::unexpected(DeployError::SlugTaken("The name '" + app +
                                                    "' is already taken on Fly.io. Please choose a different name."));
    }
    return std::unexpected(
        DeployError::ServerError("Failed to create Fly app '" + app + "': " + created->stderr_text));
  }
  return true;
}

// After a first deploy that did not succeed: the app this job created goes again. Only logs.
void destroy_created_app(const fs::path& flyctl_path, const std::string& app) {
  auto& log = logging::get(log_target::kDeploy);
  log.info("Deploy BYOF: cleaning up freshly created Fly app '{}' after failure", app);
  auto destroyed = flyctl::run(flyctl_path, flyctl::apps_destroy_args(app));
  if (!destroyed) {
    log.warn("Deploy BYOF: failed to run cleanup for '{}': {}", app, destroyed.error().reason);
  } else if (!destroyed->status.success()) {
    log.warn("Deploy BYOF: failed to clean up Fly app '{}': {}", app, destroyed->stderr_text);
  } else {
    log.info("Deploy BYOF: cleaned up Fly app '{}'", app);
  }
}

}  // namespace

std::expected<DeployStartResult, DeployError> deploy_project_byof(AppContext& ctx, std::string_view project_id,
                                                                std::string_view app_name) {
  auto& log = logging::get(log_target::kDeploy);
  const Settings& settings = ctx.settings();

  auto claim = job_registry().claim(project_id);
  if (!claim) return std::unexpected(DeployError::ServerError("A deploy is already running for this project"));

  auto info = read_project_info(ctx, project_id);
  if (!info) return std::unexpected(info.error());
  auto tools = require_deploy_tools(ctx);
  if (!tools) return std::unexpected(tools.error());

  auto whoami = flyctl::run(tools->flyctl, flyctl::auth_whoami_args());
  if (!whoami) return std::unexpected(DeployError::ServerError("Failed to check Fly auth: " + whoami.error().reason));
  if (!whoami->status.success()) {
    return std::unexpected(DeployError::ServerError("Not authenticated with Fly.io. Please run 'fly auth login' first."));
  }

  std::string app = normalise_fly_app_name(app_name);
  // The name goes into flyctl command lines, the script and fly.toml: refuse odd ones (an empty one)
  // before anything is created or written.
  if (auto checked = check_deploy_values(settings, app, std::nullopt); !checked) return std::unexpected(checked.error());
  bool linked = info->deployed_slug == app;
  auto created = ensure_app(ctx, project_id, tools->flyctl, app, linked);
  if (!created) return std::unexpected(created.error());

  if (auto ko_yaml = ensure_ko_yaml(info->dir, settings.base_image_registry, "Deploy BYOF"); !ko_yaml) {
    return std::unexpected(ko_yaml.error());
  }
  if (auto toml = write_fly_toml(info->dir, app, std::nullopt); !toml) return std::unexpected(toml.error());

  auto token_run = flyctl::run(tools->flyctl, flyctl::auth_token_args());
  if (!token_run) return std::unexpected(DeployError::ServerError("Failed to get Fly token: " + token_run.error().reason));
  if (!token_run->status.success()) {
    return std::unexpected(DeployError::ServerError("Failed to get Fly auth token. Please run 'fly auth login'."));
  }
  std::string user_token = trim(token_run->stdout_text);

  auto credentials = CredentialsDir::create(settings.fly_registry, user_token);
  if (!credentials) return std::unexpected(credentials.error());
  std::string job_id = "deploy-" + new_uuid_v4();

  // Always one machine: the user's own account pays for it.
  std::string script = deploy_script("--ha=false", image_reference(settings.fly_registry, app), app);
  log.info("Deploy BYOF: script =\n{}", script);
  log.info("Deploy BYOF: cwd = {}", text::path_to_utf8_lossy(info->dir));
  auto env = setup::deploy_env(tools->roots);
  env["KO_DOCKER_REPO"] = ko_docker_repo(settings.fly_registry, app);
  env["DOCKER_CONFIG"] = text::path_to_utf8_lossy(credentials->path());
  env["FLY_API_TOKEN"] = user_token;

  auto after_end = [flyctl_path = tools->flyctl, app, created = *created](DeployStatus status) {
    if (created && (status == DeployStatus::Failed || status == DeployStatus::Cancelled)) {
      destroy_created_app(flyctl_path, app);
    }
  };
  auto launched = launch_script(ctx,
                                {.job_id = job_id,
                                 .project_id = std::string(project_id),
                                 .slug = app,
                                 .script = std::move(script),
                                 .project_dir = info->dir,
                                 .env = std::move(env),
                                 .log_prefix = "Deploy BYOF",
                                 .texts = &kByofRunnerTexts,
                                 .after_end = std::move(after_end)},
                                std::move(*credentials));
  if (!launched) return std::unexpected(launched.error());
  return DeployStartResult{job_id, app};
}

}  // namespace talven::deploy
