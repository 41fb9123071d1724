import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query-client";
import { useAuthStore } from "@/stores/auth-store";
import { useConnectionStore } from "@/stores/connection-store";
import { useOnboardingStore } from "@/stores/onboarding-store";
import { useProjectStore } from "@/stores/project-store";
import { useUiStore } from "@/stores/ui-store";
import { FakeTransport, installFakeTransport } from "./fake-transport";
import { session } from "./fixtures";

export function resetStores() {
  useAuthStore.setState({ authState: null, loading: false, error: null, errorInfo: null, sessionChecked: false });
  useProjectStore.setState({ projects: [], activeProjectId: null, activePtyId: null, loading: false });
  useUiStore.setState({ leftSidebarVisible: true, rightSidebarVisible: true, preferencesOpen: false, viewMode: "terminal" });
  useOnboardingStore.setState({ active: false, currentStep: 0, dontShowAgain: false });
  useConnectionStore.setState({ link: "starting", quitRequested: false });
}

/** A backend with a signed-in user (unless told otherwise), setup done and no projects. */
export function backend(opts: { signedIn?: boolean; setupDone?: boolean } = {}): FakeTransport {
  const fake = installFakeTransport();
  fake
    .ok("check_setup", opts.setupDone ?? true)
    .ok("update_tools", null)
    .ok("cleanup_orphan_projects", [])
    .ok("cleanup_old_recovery_files", 0)
    .ok("auth_get_session", opts.signedIn === false ? null : session)
    .ok("load_preferences", { theme: "system", language: null })
    .ok("save_preferences", null)
    .on("update_preferences", (args) => ({ theme: "system", language: null, ...(args.patch as object) }))
    .ok("list_projects", [])
    .ok("plugin:os|platform", "linux")
    .ok("plugin:os|locale", "en-US")
    .ok("plugin:menu|set_app_menu", null)
    .reject("plugin:updater|check", "no update endpoint is configured");
  return fake;
}

export function renderApp() {
  const client = createQueryClient();
  return render(
    <QueryClientProvider client={client}>
      <App />
    </QueryClientProvider>,
  );
}
