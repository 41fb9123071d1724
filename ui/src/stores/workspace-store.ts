// The signed-in user's cloud workspaces as the service lists them, with a busy flag per workspace
// while a start, stop or delete of it runs.
import { commands } from "@/lib/commands";
import { logger } from "@/lib/logger";
import type { Workspace } from "@/lib/types";
import { createStore } from "./create-store";

export interface WorkspaceStoreState {
  workspaces: Workspace[];
  loading: boolean;
  actionLoading: Record<string, boolean>;
  loadWorkspaces: () => Promise<void>;
  startWorkspace: (id: string) => Promise<void>;
  stopWorkspace: (id: string) => Promise<void>;
  /** True when the service deleted it. */
  deleteWorkspace: (id: string) => Promise<boolean>;
}

function pageError(what: string, e: unknown) {
  logger.warn(`${what} failed`, { error: e instanceof Error ? e.message : String(e) });
}

export const useWorkspaceStore = createStore<WorkspaceStoreState>("workspace-store", (set, get) => {
  const setBusy = (id: string, busy: boolean, label: string) =>
    set((s) => ({ actionLoading: { ...s.actionLoading, [id]: busy } }), false, label);

  // Start and stop show the expected state at once; the reload afterwards shows the real one.
  const transition = async (label: "startWorkspace" | "stopWorkspace", id: string, optimistic: string) => {
    set(
      (s) => ({
        workspaces: s.workspaces.map((w) => (w.id === id ? { ...w, machineState: optimistic } : w)),
        actionLoading: { ...s.actionLoading, [id]: true },
      }),
      false,
      `${label}/optimistic`,
    );
    try {
      await (label === "startWorkspace" ? commands.startWorkspace(id) : commands.stopWorkspace(id));
    } catch (e) {
      pageError(label, e);
    }
    setBusy(id, false, `${label}/done`);
    await get().loadWorkspaces();
  };

  return {
    workspaces: [],
    loading: false,
    actionLoading: {},

    loadWorkspaces: async () => {
      if (get().workspaces.length === 0) set({ loading: true }, false, "loadWorkspaces/start");
      try {
        const r = await commands.listWorkspaces();
        if (r.status === "ok") {
          set({ workspaces: r.data, loading: false }, false, "loadWorkspaces/success");
          return;
        }
      } catch (e) {
        pageError("loadWorkspaces", e);
      }
      set({ loading: false }, false, "loadWorkspaces/failure");
    },

    startWorkspace: (id) => transition("startWorkspace", id, "starting"),
    stopWorkspace: (id) => transition("stopWorkspace", id, "stopping"),

    deleteWorkspace: async (id) => {
      setBusy(id, true, "deleteWorkspace/start");
      let deleted = false;
      try {
        deleted = (await commands.deleteWorkspace(id)).status === "ok";
      } catch (e) {
        pageError("deleteWorkspace", e);
      }
      set(
        (s) => ({
          workspaces: deleted ? s.workspaces.filter((w) => w.id !== id) : s.workspaces,
          actionLoading: { ...s.actionLoading, [id]: false },
        }),
        false,
        deleted ? "deleteWorkspace/success" : "deleteWorkspace/failure",
      );
      return deleted;
    },
  };
});
