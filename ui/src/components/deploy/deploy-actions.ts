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

async function answeredTrue(call: () => Promise<{ status: "ok"; data: boolean } | { status: "error"; error: CommandError }>) {
  try {
    const r = await call();
    return r.status === "ok" && r.data === true;
  } catch {
    return false;
  }
}

/** Own-account deploys need flyctl signed in; its login opens Fly.io in the browser. */
async function ensureFlyAuth(t: TFunction): Promise<boolean> {
  if (await answeredTrue(commands.flyAuthStatus)) return true;
  // One identity: a second login attempt replaces the first notice instead of stacking another.
  toast.info(t("deploy.flyAuthenticating"), { id: "fly-auth", duration: FLY_LOGIN_TOAST_MS });
  if (await answeredTrue(commands.flyAuthLogin)) return true;
  toast.error(t("deploy.flyAuthFailed"));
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
