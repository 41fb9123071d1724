#include <optional>
#include <system_error>

#include "commands/deploy/commands.hpp"
#include "commands/deploy/deploy_files.hpp"
#include "commands/deploy/deploy_script.hpp"
#include "commands/deploy/flyctl.hpp"
#include "commands/deploy/job_registry.hpp"
#include "commands/deploy/launch.hpp"
#include "commands/deploy/project_link.hpp"
#include "commands/deploy/tools.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/workspaces/bearer.hpp"
#include "commands/workspaces/deploy_calls.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/ids.hpp"
#include "utils/text/utf8.hpp"

namespace talven::deploy {

namespace fs = std::filesystem;
using workspaces::DeployTarget;

namespace {

std::string or_none(const std::optional<std::string>& value) { return value.value_or("none"); }

// The service step: the linked workspace's deploy token, or a new workspace (also when the linked one
// is gone: the link is cleared and the same call creates a new workspace).
std::expected<DeployTarget, DeployError> service_step(AppContext& ctx, std::string_view project_id,
                                                      std::string_view slug, const DeployProjectInfo& info,
                                                      const std::string& session_token) {
  auto& log = logging::get(log_target::kDeploy);
  const Settings& settings = ctx.settings();
  if (info.deployed_slug) {
    const std::string& linked = *info.deployed_slug;
    auto fetched = workspaces::fetch_deploy_token(settings, session_token, linked);
    if (!fetched) return std::unexpected(fetched.error());
    if (*fetched) {
      DeployTarget target = std::move(**fetched);
      log.info("Deploy: reusing workspace {} (app: {}, machine: {})", target.slug, target.app_name,
               or_none(target.machine_id));
      return target;
    }
    log.warn("Deploy: workspace '{}' no longer exists (404), clearing link and re-creating", linked);
    (void)set_deployed_slug(ctx, project_id, std::nullopt);
  }
  auto created = workspaces::create_workspace(settings, session_token, slug, info.template_text);
  if (!created) return std::unexpected(created.error());
  log.info("Deploy: workspace created at {}.{} (app: {})", created->response.slug, settings.service_domain,
           or_none(created->response.appName));
  return std::move(created->target);
}

// After a successful first deploy: find the new machine and register it with the service. Only logs.
void register_new_machine(const Settings& settings, const fs::path& flyctl_path, const DeployTarget& target,
                          const std::string& session_token) {
  auto& log = logging::get(log_target::kDeploy);
  log.info("Deploy: fetching machine ID for app {} using {}", target.app_name, text::path_to_utf8_lossy(flyctl_path));
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  auto listed = flyctl::run(flyctl_path, flyctl::machine_list_args(target.app_name),
                            {{"FLY_API_TOKEN", target.deploy_token}, {"HOME", text::path_to_utf8_lossy(temp)}});
  std::optional<std::string> machine_id;
  if (!listed) {
    log.error("Deploy: failed to run flyctl machine list: {}", listed.error().reason);
  } else if (!listed->status.success()) {
    log.error("Deploy: flyctl machine list failed (exit {}): stdout={}, stderr={}", listed->status.code_or_minus_one(),
              listed->stdout_text, listed->stderr_text);
  } else if (auto machines = parse_json(listed->stdout_text); !machines) {
    log.error("Deploy: failed to parse flyctl machine list JSON: {}, raw={}", machines.error(), listed->stdout_text);
  } else if (!machines->is_array() || machines->empty() || !(*machines)[0].is_object() ||
             !(*machines)[0].contains("id") || !(*machines)[0]["id"].is_string()) {
    log.warn("Deploy: no machines found in flyctl output for {}", target.app_name);
  } else {
    machine_id = (*machines)[0]["id"].get<std::string>();
  }
  if (!machine_id) {
    log.warn("Deploy: could not determine machine ID for {}", target.slug);
    return;
  }
  log.info("Deploy: registering machine {} for {}", *machine_id, target.slug);
  if (auto registered = workspaces::register_machine(settings, session_token, target.slug, *machine_id); !registered) {
    log.error("Deploy: failed to register machine for {}: {}", target.slug, registered.error());
  }
}

}  // namespace

std::expected<DeployStartResult, DeployError> deploy_project(AppContext& ctx, std::string_view project_id,
                                                           std::string_view slug) {
  auto& log = logging::get(log_target::kDeploy);
  const Settings& settings = ctx.settings();

  // Held until the script runs (or the request fails): a second request meanwhile is refused.
  auto claim = job_registry().claim(project_id);
  if (!claim) return std::unexpected(DeployError::ServerError("A deploy is already running for this project"));

  auto session_token = workspaces::deploy_session_token(ctx);
  if (!session_token) return std::unexpected(session_token.error());
  auto info = read_project_info(ctx, project_id);
  if (!info) return std::unexpected(info.error());
  auto tools = require_deploy_tools(ctx);
  if (!tools) return std::unexpected(tools.error());

  log.info("Deploy: deploying '{}' (template: {}, linked: {})", slug, info->template_text,
           info->deployed_slug.has_value());
  auto target = service_step(ctx, project_id, slug, *info, *session_token);
  if (!target) return std::unexpected(target.error());
  // Everything below puts these values into files and the script: refuse odd ones before writing.
  if (auto checked = check_deploy_values(settings, target->app_name, target->volume_id); !checked) {
    return std::unexpected(checked.error());
  }

  if (auto ko_yaml = ensure_ko_yaml(info->dir, settings.base_image_registry, "Deploy"); !ko_yaml) {
    return std::unexpected(ko_yaml.error());
  }
  auto credentials = CredentialsDir::create(settings.fly_registry, target->deploy_token);
  if (!credentials) return std::unexpected(credentials.error());
  std::string job_id = "deploy-" + new_uuid_v4();
  if (auto toml = write_fly_toml(info->dir, target->app_name, target->volume_id); !toml) {
    return std::unexpected(toml.error());
  }

  std::string image = image_reference(settings.fly_registry, target->app_name);
  std::string script = deploy_script(ha_flag(target->max_machines), image, target->app_name);
  auto env = setup::deploy_env(tools->roots);
  log.info("Deploy: script =\n{}", script);
  log.info("Deploy: PATH = {}", env["PATH"].value_or(""));
  log.info("Deploy: cwd = {}", text::path_to_utf8_lossy(info->dir));
  log.info("Deploy: GOROOT = {}", env["GOROOT"].value_or(""));
  log.info("Deploy: DOCKER_CONFIG = {}", text::path_to_utf8_lossy(credentials->path()));
  log.info("Deploy: ko = {}, flyctl = {}", text::path_to_utf8_lossy(tools->ko), text::path_to_utf8_lossy(tools->flyctl));
  env["KO_DOCKER_REPO"] = ko_docker_repo(settings.fly_registry, target->app_name);
  env["DOCKER_CONFIG"] = text::path_to_utf8_lossy(credentials->path());
  env["FLY_API_TOKEN"] = target->deploy_token;

  // A first deploy (no machine known yet) registers the machine it created.
  bool register_machine = !target->machine_id.has_value();
  auto after_end = [&settings, flyctl_path = tools->flyctl, target = *target, session = *session_token,
                    register_machine](DeployStatus status) {
    if (status == DeployStatus::Success && register_machine) {
      register_new_machine(settings, flyctl_path, target, session);
    }
  };
  auto launched = launch_script(ctx,
                                {.job_id = job_id,
                                 .project_id = std::string(project_id),
                                 .slug = target->slug,
                                 .script = std::move(script),
                                 .project_dir = info->dir,
                                 .env = std::move(env),
                                 .log_prefix = "Deploy",
                                 .texts = &kManagedRunnerTexts,
                                 .after_end = std::move(after_end)},
                                std::move(*credentials));
  if (!launched) return std::unexpected(launched.error());
  return DeployStartResult{job_id, target->slug};
}

}  // namespace talven::deploy
