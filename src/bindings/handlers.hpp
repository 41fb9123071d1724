#pragma once
// One handler per command: it reads the already-validated arguments, calls the typed command function of
// its module and turns the result into a Reply. Handlers live in bindings/<module>.cpp.
#include "bindings/command_table.hpp"

namespace talven::bindings::handlers {

// app
Reply quit_app(AppContext&, const Args&);
// auth
Reply auth_sign_in(AppContext&, const Args&);
Reply auth_exchange_code(AppContext&, const Args&);
Reply auth_get_session(AppContext&, const Args&);
Reply auth_sign_out(AppContext&, const Args&);
// chat
Reply send_chat_message(AppContext&, const Args&);
Reply abort_chat(AppContext&, const Args&);
Reply check_claude_auth(AppContext&, const Args&);
Reply list_chat_sessions(AppContext&, const Args&);
Reply load_chat_session(AppContext&, const Args&);
Reply list_checkpoints(AppContext&, const Args&);
Reply checkpoint_diff(AppContext&, const Args&);
Reply restore_checkpoint(AppContext&, const Args&);
// deploy
Reply fly_auth_status(AppContext&, const Args&);
Reply fly_auth_login(AppContext&, const Args&);
Reply deploy_project(AppContext&, const Args&);
Reply deploy_project_byof(AppContext&, const Args&);
Reply cancel_deploy(AppContext&, const Args&);
Reply remove_byof_deploy(AppContext&, const Args&);
Reply remove_managed_deploy(AppContext&, const Args&);
// preferences
Reply load_preferences(AppContext&, const Args&);
Reply save_preferences(AppContext&, const Args&);
Reply update_preferences(AppContext&, const Args&);
// notifications
Reply send_native_notification(AppContext&, const Args&);
// recovery
Reply save_emergency_data(AppContext&, const Args&);
Reply load_emergency_data(AppContext&, const Args&);
Reply cleanup_old_recovery_files(AppContext&, const Args&);
// setup
Reply check_setup(AppContext&, const Args&);
Reply clear_setup(AppContext&, const Args&);
Reply run_setup(AppContext&, const Args&);
Reply find_local_tools(AppContext&, const Args&);
Reply use_local_tools(AppContext&, const Args&);
Reply update_tools(AppContext&, const Args&);
Reply get_tools_dir(AppContext&, const Args&);
// projects
Reply list_projects(AppContext&, const Args&);
Reply create_project(AppContext&, const Args&);
Reply delete_project(AppContext&, const Args&);
Reply start_go_server(AppContext&, const Args&);
Reply stop_go_server(AppContext&, const Args&);
Reply get_preview_problems(AppContext&, const Args&);
Reply cleanup_orphan_projects(AppContext&, const Args&);
Reply export_project(AppContext&, const Args&);
// terminal
Reply create_pty(AppContext&, const Args&);
Reply write_pty(AppContext&, const Args&);
Reply resize_pty(AppContext&, const Args&);
Reply close_pty(AppContext&, const Args&);
// workspaces
Reply list_workspaces(AppContext&, const Args&);
Reply start_workspace(AppContext&, const Args&);
Reply stop_workspace(AppContext&, const Args&);
Reply delete_workspace(AppContext&, const Args&);

}  // namespace talven::bindings::handlers
