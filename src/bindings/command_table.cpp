#include "bindings/command_table.hpp"

#include <array>
#include <string>

#include "bindings/handlers.hpp"

namespace talven::bindings {

namespace {

using K = ArgKind;
namespace h = handlers;

constexpr std::array<ArgSpec, 0> kNoArgs{};
constexpr std::array kCode{ArgSpec{"code", K::Text}};
constexpr std::array kChatMessage{ArgSpec{"sessionId", K::Text}, ArgSpec{"message", K::Text},
                                  ArgSpec{"workingDir", K::Text}, ArgSpec{"isFirstTurn", K::Bool},
                                  ArgSpec{"projectId", K::TextOrNull}};
constexpr std::array kProjectId{ArgSpec{"projectId", K::Text}};
constexpr std::array kChatSession{ArgSpec{"projectId", K::Text}, ArgSpec{"sessionId", K::Text}};
constexpr std::array kCheckpoint{ArgSpec{"projectId", K::Text}, ArgSpec{"checkpointId", K::Text}};
constexpr std::array kSessionId{ArgSpec{"sessionId", K::Text}};
constexpr std::array kProjectSlug{ArgSpec{"projectId", K::Text}, ArgSpec{"slug", K::Text}};
constexpr std::array kProjectAppName{ArgSpec{"projectId", K::Text}, ArgSpec{"appName", K::Text}};
constexpr std::array kJobId{ArgSpec{"jobId", K::Text}};
constexpr std::array kPreferences{ArgSpec{"preferences", K::Preferences}};
constexpr std::array kPreferencesPatch{ArgSpec{"patch", K::AnyJson}};
constexpr std::array kNotification{ArgSpec{"title", K::Text}, ArgSpec{"body", K::TextOrNull}};
constexpr std::array kSaveEmergency{ArgSpec{"filename", K::Text}, ArgSpec{"data", K::AnyJson}};
constexpr std::array kFilename{ArgSpec{"filename", K::Text}};
constexpr std::array kCreateProject{ArgSpec{"name", K::Text}, ArgSpec{"template", K::AgentTemplate}};
constexpr std::array kId{ArgSpec{"id", K::Text}};
constexpr std::array kExport{ArgSpec{"id", K::Text}, ArgSpec{"savePath", K::Text}};
constexpr std::array kCreatePty{ArgSpec{"projectId", K::Text}, ArgSpec{"projectPath", K::Text},
                                ArgSpec{"rows", K::U16}, ArgSpec{"cols", K::U16}, ArgSpec{"ptyId", K::TextOrNull}};
constexpr std::array kWritePty{ArgSpec{"ptyId", K::Text}, ArgSpec{"data", K::Bytes}};
constexpr std::array kResizePty{ArgSpec{"ptyId", K::Text}, ArgSpec{"rows", K::U16}, ArgSpec{"cols", K::U16}};
constexpr std::array kPtyId{ArgSpec{"ptyId", K::Text}};

constexpr RunOn Ui = RunOn::UiThread;
constexpr RunOn Rt = RunOn::Runtime;

const std::array<CommandSpec, 50> kCommands{{
    {"quit_app", Ui, kNoArgs, h::quit_app},
    {"auth_sign_in", Ui, kNoArgs, h::auth_sign_in},
    {"auth_exchange_code", Rt, kCode, h::auth_exchange_code},
    {"auth_get_session", Ui, kNoArgs, h::auth_get_session},
    {"auth_sign_out", Ui, kNoArgs, h::auth_sign_out},
    {"send_chat_message", Rt, kChatMessage, h::send_chat_message},
    {"abort_chat", Rt, kSessionId, h::abort_chat},
    {"check_claude_auth", Rt, kNoArgs, h::check_claude_auth},
    {"list_chat_sessions", Rt, kProjectId, h::list_chat_sessions},
    {"load_chat_session", Rt, kChatSession, h::load_chat_session},
    {"fly_auth_status", Rt, kNoArgs, h::fly_auth_status},
    {"fly_auth_login", Rt, kNoArgs, h::fly_auth_login},
    {"deploy_project", Rt, kProjectSlug, h::deploy_project},
    {"deploy_project_byof", Rt, kProjectAppName, h::deploy_project_byof},
    {"cancel_deploy", Rt, kJobId, h::cancel_deploy},
    {"remove_byof_deploy", Rt, kProjectAppName, h::remove_byof_deploy},
    {"remove_managed_deploy", Rt, kProjectSlug, h::remove_managed_deploy},
    {"load_preferences", Rt, kNoArgs, h::load_preferences},
    {"save_preferences", Rt, kPreferences, h::save_preferences},
    {"update_preferences", Rt, kPreferencesPatch, h::update_preferences},
    {"send_native_notification", Rt, kNotification, h::send_native_notification},
    {"save_emergency_data", Rt, kSaveEmergency, h::save_emergency_data},
    {"load_emergency_data", Rt, kFilename, h::load_emergency_data},
    {"cleanup_old_recovery_files", Rt, kNoArgs, h::cleanup_old_recovery_files},
    {"check_setup", Rt, kNoArgs, h::check_setup},
    {"clear_setup", Rt, kNoArgs, h::clear_setup},
    {"run_setup", Rt, kNoArgs, h::run_setup},
    {"update_tools", Rt, kNoArgs, h::update_tools},
    {"get_tools_dir", Rt, kNoArgs, h::get_tools_dir},
    {"find_local_tools", Rt, kNoArgs, h::find_local_tools},
    {"use_local_tools", Rt, kNoArgs, h::use_local_tools},
    {"list_projects", Rt, kNoArgs, h::list_projects},
    {"create_project", Rt, kCreateProject, h::create_project},
    {"delete_project", Rt, kId, h::delete_project},
    {"start_go_server", Rt, kId, h::start_go_server},
    {"stop_go_server", Rt, kId, h::stop_go_server},
    {"get_preview_problems", Rt, kId, h::get_preview_problems},
    {"cleanup_orphan_projects", Rt, kNoArgs, h::cleanup_orphan_projects},
    {"export_project", Rt, kExport, h::export_project},
    {"list_checkpoints", Rt, kProjectId, h::list_checkpoints},
    {"checkpoint_diff", Rt, kCheckpoint, h::checkpoint_diff},
    {"restore_checkpoint", Rt, kCheckpoint, h::restore_checkpoint},
    {"create_pty", Rt, kCreatePty, h::create_pty},
    {"write_pty", Rt, kWritePty, h::write_pty},
    {"resize_pty", Rt, kResizePty, h::resize_pty},
    {"close_pty", Rt, kPtyId, h::close_pty},
    {"list_workspaces", Rt, kNoArgs, h::list_workspaces},
    {"start_workspace", Rt, kId, h::start_workspace},
    {"stop_workspace", Rt, kId, h::stop_workspace},
    {"delete_workspace", Rt, kId, h::delete_workspace},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const auto& spec : table) {
    if (spec.name.size() == name.size() && spec.name == name) return &spec;
  }
  return nullptr;
}

Reply not_built(std::string_view command) {
  return reject_text("command `" + std::string(command) + "` is not available in this build");
}

}  // namespace talven::bindings
