#include "bindings/handlers.hpp"

namespace talven::bindings::handlers {

// Not part of this build yet: each rejects with the shell's plain-text reason.
Reply fly_auth_status(AppContext&, const Args&) { return not_built("fly_auth_status"); }
Reply fly_auth_login(AppContext&, const Args&) { return not_built("fly_auth_login"); }
Reply deploy_project(AppContext&, const Args&) { return not_built("deploy_project"); }
Reply deploy_project_byof(AppContext&, const Args&) { return not_built("deploy_project_byof"); }
Reply cancel_deploy(AppContext&, const Args&) { return not_built("cancel_deploy"); }
Reply remove_byof_deploy(AppContext&, const Args&) { return not_built("remove_byof_deploy"); }
Reply remove_managed_deploy(AppContext&, const Args&) { return not_built("remove_managed_deploy"); }

}  // namespace talven::bindings::handlers
