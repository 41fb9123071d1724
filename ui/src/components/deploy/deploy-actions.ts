// What the deploy control does when asked to deploy or to remove a deployed site. Both report to the
// user through toasts; progress and the end of a deploy come from the deploy-store's events.
import type { TFunction } from "i18next";
import { toast } from "sonner";
import { commands, errorMessage } from "@/lib/commands";
import { deployFailureToast } from "@/lib/deploy/errors";
import { siteHost, type DeployMode } from "@/lib/deploy/domains";
import type { CommandError } from "@/lib/types";
import { useAuthStore } from "@/stores/auth-store";
import { DeployStartError, useDeployStore } from "@/stores/deploy-store";
import { useProjectStore } from "@/stores/project-store";
import { useWorkspaceStore } from "@/stores/workspace-store";

const FLY_LOGIN_TOAST_MS = 3000;

type BoolCall = () => Promise<{ status: "ok"; data: boolean } | { status: "error"; error: CommandError }>;

/** true, false (answered otherwise or the bridge failed), or the backend's rejection. */
async function ask(call: BoolCall): Promise<boolean | { refused: CommandError }> {
  try {
    const r = await call();
    return r.status === "ok" ? r.data === true : { refused: r.error };
  } catch {
    return false;
  }
}

/** Own-account deploys need flyctl signed in; its login opens Fly.io in the browser. */
async function ensureFlyAuth(t: TFunction): Promise<boolean> {
  const status = await ask(commands.flyAuthStatus);
  if (status === true) return true;
  // One identity: a second login attempt replaces the first notice instead of stacking another.
  toast.info(t("deploy.flyAuthenticating"), { id: "fly-auth", duration: FLY_LOGIN_TOAST_MS });
  const login = await ask(commands.flyAuthLogin);
  if (login === true) return true;
  // Both refused: flyctl itself is missing (with the computer's own tools in use, it is not installed
  // there). The backend's words say what to install; trying to sign in again would not help.
  const reason = typeof status === "object" && typeof login === "object" ? errorMessage(login.refused) : undefined;
  toast.error(reason ? t("deploy.error.server", { message: reason }) : t("deploy.flyAuthFailed"));
  return false;
}

/** Starts a deploy of the project under `name`; true once the backend has taken the job. */
export async function startDeploy(projectId: string, name: string, mode: DeployMode, t: TFunction): Promise<boolean> {
  if (useAuthStore.getState().authState === null) {
    toast.error(t("deploy.signInToDeploy"));
    return false;
  }
  if (mode === "own-account" && !(await ensureFlyAuth(t))) return false;
  const store = useDeployStore.getState();
  try {
    if (mode === "managed") await store.startDeploy(projectId, name);
    else await store.startDeployByof(projectId, name);
    return true;
  } catch (e) {
    const error: CommandError = e instanceof DeployStartError ? e.error : e instanceof Error ? e.message : String(e);
    console.error("[deploy] error:", JSON.stringify(error));
    const { text, reloadProjects } = deployFailureToast(error, t);
    toast.error(text);
    if (reloadProjects) void useProjectStore.getState().loadProjects();
    return false;
  }
}

/** Takes a deployed site down and unlinks the project from it. */
export async function removeDeployedSite(projectId: string, name: string, mode: DeployMode, t: TFunction): Promise<void> {
  try {
    const r =
      mode === "managed" ? await commands.removeManagedDeploy(projectId, name) : await commands.removeByofDeploy(projectId, name);
    if (r.status === "ok") {
      toast.success(t("deploy.removed", { host: siteHost(name, mode) }));
      void useProjectStore.getState().loadProjects();
      if (mode === "managed") void useWorkspaceStore.getState().loadWorkspaces();
      return;
    }
    toast.error(t("deploy.removeFailed", { message: errorMessage(r.error) || t("deploy.error.unknown") }));
  } catch {
    toast.error(t("deploy.removeFailedGeneric"));
  }
}
