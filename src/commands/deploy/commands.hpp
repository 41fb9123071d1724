#pragma once
// Deploys: managed ones on the maker's hosting (a cloud workspace per project) and own-account ones to an
// app in the user's Fly.io account. Both build the image with ko and ship it with flyctl from a script
// that runs in the background; the command returns the job id at once, and "deploy-log" and
// "deploy-status" events report the rest. Log target: talven_lib::commands::deploy.
#include <expected>
#include <string_view>

#include "lib/context.hpp"
#include "types/deploy.hpp"
#include "types/errors.hpp"

namespace talven::deploy {

// Managed deploy. A project linked to a workspace (`deployed_slug`) deploys to it with a fresh deploy
// token; otherwise a workspace named `slug` is created first. A second request for a project whose
// deploy is running or still being prepared is refused at once.
[[nodiscard]] std::expected<DeployStartResult, DeployError> deploy_project(AppContext& ctx,
                                                                         std::string_view project_id,
                                                                         std::string_view slug);

// Ends a running job (the script's interpreter; tools it started end on their own) and reports
// "Cancelled" at once; the runner reports "Cancelled" again, with the slug, when the output ends.
// Unknown or already ended job: "Deploy job not found".
[[nodiscard]] std::expected<void, DeployError> cancel_deploy(AppContext& ctx, std::string_view job_id);

// Deletes the workspace of `slug` (when the service still lists it) and clears the project's link.
[[nodiscard]] std::expected<void, DeployError> remove_managed_deploy(AppContext& ctx, std::string_view project_id,
                                                                   std::string_view slug);

// Quit: takes every job out of the registry and ends its interpreter, logging each. Emits nothing and
// never fails.
void cleanup_deploy_jobs();

// Own-account deploys through the user's flyctl sign-in.
[[nodiscard]] std::expected<bool, DeployError> fly_auth_status(AppContext& ctx);
// Runs the interactive `flyctl auth login` and waits for it without limit.
[[nodiscard]] std::expected<bool, DeployError> fly_auth_login(AppContext& ctx);
[[nodiscard]] std::expected<DeployStartResult, DeployError> deploy_project_byof(AppContext& ctx,
                                                                              std::string_view project_id,
                                                                              std::string_view app_name);
[[nodiscard]] std::expected<void, DeployError> remove_byof_deploy(AppContext& ctx, std::string_view project_id,
                                                                std::string_view app_name);

}  // namespace talven::deploy
