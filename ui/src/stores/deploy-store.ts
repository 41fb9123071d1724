// Deploy jobs started in this run of the page, with their newest log lines and final status, fed by
// the backend's "deploy-log" and "deploy-status" events. The end of a deploy is announced here, so the
// user hears of it wherever they are in the UI.
import { toast } from "sonner";
import i18n from "@/i18n";
import { commands } from "@/lib/commands";
import { deployedAddress, type DeployMode } from "@/lib/deploy/domains";
import { listen } from "@/lib/ipc";
import { logger } from "@/lib/logger";
import type { CommandError } from "@/lib/types";
import { createStore } from "./create-store";
import { useProjectStore } from "./project-store";
import { useWorkspaceStore } from "./workspace-store";

export type DeployJobStatus = "Running" | "Success" | "Failed" | "Cancelled";

export interface DeployJob {
  /** "pending-<projectId>" until the backend answers, then its job id. */
  id: string;
  projectId: string;
  slug: string;
  /** Where the job deploys to; decides the announced address. */
  mode: DeployMode;
  status: DeployJobStatus;
  logs: string[];
  startedAt: number;
  error?: string;
}

export interface DeployLogPayload {
  job_id: string;
  line: string;
}

export interface DeployStatusPayload {
  job_id: string;
  project_id?: string;
  slug: string;
  status: DeployJobStatus;
  error?: string | null;
}

/** Kept per job so a long build cannot grow the store without bound. */
export const MAX_LOG_LINES = 500;
const END_TOAST_MS = 5000;

/** A rejected deploy start, carrying the backend's typed error for the caller to word. */
export class DeployStartError extends Error {
  constructor(readonly error: CommandError) {
    super(typeof error === "string" ? error : (error.message ?? error.type));
    this.name = "DeployStartError";
  }
}

export interface DeployStoreState {
  jobs: DeployJob[];
  startDeploy: (projectId: string, slug: string) => Promise<void>;
  startDeployByof: (projectId: string, appName: string) => Promise<void>;
  cancelDeploy: (jobId: string) => Promise<void>;
  clearJob: (jobId: string) => void;
  clearCompleted: () => void;
  getJobForProject: (projectId: string) => DeployJob | undefined;
  handleLog: (payload: DeployLogPayload) => void;
  handleStatus: (payload: DeployStatusPayload) => void;
  initListeners: () => () => void;
}

export const pendingJobId = (projectId: string) => `pending-${projectId}`;

function announceEnd(payload: DeployStatusPayload, mode: DeployMode) {
  if (payload.status === "Success") {
    const address = deployedAddress(payload.slug, mode);
    toast.success(i18n.t("deploy.toast.deployedTo", { address }), {
      duration: END_TOAST_MS,
      closeButton: true,
      style: { background: "#16a34a", color: "white", borderColor: "#15803d" },
    });
    void useProjectStore.getState().loadProjects();
    void useWorkspaceStore.getState().loadWorkspaces();
  } else if (payload.status === "Failed") {
    toast.error(payload.error || i18n.t("deploy.error.generic"), {
      duration: END_TOAST_MS,
      closeButton: true,
      style: { background: "#dc2626", color: "white", borderColor: "#b91c1c" },
    });
  }
}

export const useDeployStore = createStore<DeployStoreState>("deploy-store", (set, get) => {
  const start = async (
    label: "startDeploy" | "startDeployByof",
    mode: DeployMode,
    projectId: string,
    name: string,
    call: () => ReturnType<typeof commands.deployProject>,
  ) => {
    const pending = pendingJobId(projectId);
    const job: DeployJob = { id: pending, projectId, slug: name, mode, status: "Running", logs: [], startedAt: Date.now() };
    set((s) => ({ jobs: [...s.jobs, job] }), false, `${label}/optimistic`);
    let failure: CommandError;
    try {
      const r = await call();
      if (r.status === "ok") {
        set(
          (s) => ({ jobs: s.jobs.map((j) => (j.id === pending ? { ...j, id: r.data.job_id, slug: r.data.slug } : j)) }),
          false,
          `${label}/confirmed`,
        );
        return;
      }
      failure = r.error;
    } catch (e) {
      // The bridge itself failed; the caller words it like any untyped failure.
      failure = e instanceof Error ? e.message : String(e);
    }
    set((s) => ({ jobs: s.jobs.filter((j) => j.id !== pending) }), false, `${label}/failed`);
    throw new DeployStartError(failure);
  };

  return {
    jobs: [],

    startDeploy: (projectId, slug) =>
      start("startDeploy", "managed", projectId, slug, () => commands.deployProject(projectId, slug)),

    startDeployByof: (projectId, appName) =>
      start("startDeployByof", "own-account", projectId, appName, () => commands.deployProjectByof(projectId, appName)),

    cancelDeploy: async (jobId) => {
      try {
        const r = await commands.cancelDeploy(jobId);
        if (r.status === "error") logger.warn("cancel_deploy failed", { jobId, error: r.error });
      } catch (e) {
        logger.warn("cancel_deploy failed", { jobId, error: e instanceof Error ? e.message : String(e) });
      }
    },

    clearJob: (jobId) => set((s) => ({ jobs: s.jobs.filter((j) => j.id !== jobId) }), false, "clearJob"),

    clearCompleted: () => set((s) => ({ jobs: s.jobs.filter((j) => j.status === "Running") }), false, "clearCompleted"),

    getJobForProject: (projectId) => get().jobs.find((j) => j.projectId === projectId && j.status === "Running"),

    handleLog: ({ job_id, line }) => {
      if (!get().jobs.some((j) => j.id === job_id)) return;
      set(
        (s) => ({
          jobs: s.jobs.map((j) => {
            if (j.id !== job_id) return j;
            const logs = j.logs.length >= MAX_LOG_LINES ? j.logs.slice(j.logs.length - MAX_LOG_LINES + 1) : j.logs.slice();
            logs.push(line);
            return { ...j, logs };
          }),
        }),
        false,
        "deploy-log",
      );
    },

    handleStatus: (payload) => {
      const job = get().jobs.find((j) => j.id === payload.job_id);
      if (!job) return;
      set(
        (s) => ({
          jobs: s.jobs.map((j) =>
            j.id === payload.job_id
              ? { ...j, status: payload.status, error: payload.error ?? undefined, slug: payload.slug ? payload.slug : j.slug }
              : j,
          ),
        }),
        false,
        "deploy-status",
      );
      announceEnd({ ...payload, slug: payload.slug || job.slug }, job.mode);
    },

    initListeners: () => {
      const offLog = listen<DeployLogPayload>("deploy-log", (p) => {
        if (p && typeof p.job_id === "string" && typeof p.line === "string") get().handleLog(p);
      });
      const offStatus = listen<DeployStatusPayload>("deploy-status", (p) => {
        if (p && typeof p.job_id === "string" && typeof p.status === "string") get().handleStatus(p);
      });
      return () => {
        offLog();
        offStatus();
      };
    },
  };
});
