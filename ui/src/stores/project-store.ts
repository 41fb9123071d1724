import { toast } from "sonner";
import i18n from "@/i18n";
import { commands, errorText } from "@/lib/commands";
import { logger } from "@/lib/logger";
import type { AgentTemplate, Project } from "@/lib/types";
import { createStore } from "./create-store";

/** How long the views of a project being deleted get to unmount (and close its terminal) first. */
export const DELETE_UNMOUNT_GRACE_MS = 600;

export interface ProjectStoreState {
  projects: Project[];
  activeProjectId: string | null;
  activePtyId: string | null;
  loading: boolean;
  /** A second project whose preview is shown beside the active one; its server keeps running. */
  pinnedProjectId: string | null;
  /** The preference: switching projects leaves the previous project's server running. */
  keepServersRunning: boolean;
  loadProjects: () => Promise<void>;
  createProject: (name: string, template: AgentTemplate) => Promise<Project>;
  deleteProject: (id: string) => Promise<void>;
  setActiveProject: (id: string | null) => void;
  setActivePtyId: (id: string | null) => void;
  setProjectTemplate: (projectId: string, template: AgentTemplate) => void;
  startGoServer: (id: string) => Promise<void>;
  stopGoServer: (id: string) => Promise<void>;
  /** Pins a project's preview beside the active one (starting its server when it is stopped), or unpins. */
  setPinnedProject: (id: string | null) => void;
  setKeepServersRunning: (keep: boolean) => void;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function logPageError(what: string, e: unknown) {
  logger.error(`${what} failed`, { error: e instanceof Error ? e.message : String(e) });
}

function setPid(projects: Project[], id: string, pid: number | null): Project[] {
  return projects.map((p) => (p.id === id ? { ...p, go_server_pid: pid } : p));
}

export const useProjectStore = createStore<ProjectStoreState>("project-store", (set, get) => ({
  projects: [],
  activeProjectId: null,
  activePtyId: null,
  loading: false,
  pinnedProjectId: null,
  keepServersRunning: false,

  loadProjects: async () => {
    if (get().projects.length === 0) set({ loading: true }, false, "loadProjects/start");
    try {
      const r = await commands.listProjects();
      if (r.status === "ok") {
        // The backend's pid field is not ours to trust: only servers this page started count.
        const known = new Map(get().projects.map((p) => [p.id, p.go_server_pid]));
        const projects = r.data.map((p) => ({ ...p, go_server_pid: known.get(p.id) ?? null }));
        set({ projects, loading: false }, false, "loadProjects/success");
      } else {
        set({ loading: false }, false, "loadProjects/failure");
      }
    } catch (e) {
      logPageError("loadProjects", e);
      set({ loading: false }, false, "loadProjects/failure");
    }
  },

  createProject: async (name, template) => {
    const r = await commands.createProject(name, template);
    if (r.status === "error") throw new Error(errorText(r.error));
    const project = { ...r.data, go_server_pid: null };
    set((s) => ({ projects: [...s.projects, project] }), false, "createProject/success");
    get().setActiveProject(project.id);
    return project;
  },

  deleteProject: async (id) => {
    const wasActive = get().activeProjectId === id;
    if (wasActive) {
      set({ activeProjectId: null, activePtyId: null }, false, "deleteProject/unmount");
      await sleep(DELETE_UNMOUNT_GRACE_MS);
    }
    let ok = false;
    try {
      ok = (await commands.deleteProject(id)).status === "ok";
    } catch (e) {
      logPageError("deleteProject", e);
    }
    if (ok) {
      set(
        (s) => ({ projects: s.projects.filter((p) => p.id !== id), pinnedProjectId: s.pinnedProjectId === id ? null : s.pinnedProjectId }),
        false,
        "deleteProject/success",
      );
      return;
    }
    toast.error(i18n.t("toast.error.deleteProject"));
    if (wasActive) set({ activeProjectId: id }, false, "deleteProject/restore");
  },

  setActiveProject: (id) => {
    const previous = get().activeProjectId;
    const wasPinned = id !== null && id === get().pinnedProjectId;
    // Opening the pinned project swaps the two previews: the one left becomes the pinned one.
    if (wasPinned) set({ pinnedProjectId: previous }, false, "setActiveProject/swapPinned");
    set({ activeProjectId: id }, false, "setActiveProject");
    // The pinned preview's server and, with the preference on, every other server keep running.
    const { keepServersRunning, pinnedProjectId } = get();
    if (previous && previous !== id && !keepServersRunning && previous !== pinnedProjectId) void get().stopGoServer(previous);
    // A server kept running is used as it is, not restarted.
    const running = get().projects.find((p) => p.id === id)?.go_server_pid != null;
    if (id !== null && !(running && (keepServersRunning || wasPinned) && id !== previous)) void get().startGoServer(id);
    void (async () => {
      try {
        await commands.updatePreferences({ last_active_project_id: id });
      } catch (e) {
        logPageError("saving the last active project", e);
      }
    })();
  },

  setPinnedProject: (id) => {
    const before = get().pinnedProjectId;
    set({ pinnedProjectId: id }, false, "setPinnedProject");
    if (id !== null && get().projects.find((p) => p.id === id)?.go_server_pid == null) void get().startGoServer(id);
    // An unpinned server that is not the active one stops, as a switch away from it would have stopped it.
    if (before && before !== id && before !== get().activeProjectId && !get().keepServersRunning) void get().stopGoServer(before);
  },

  setKeepServersRunning: (keep) => set({ keepServersRunning: keep }, false, "setKeepServersRunning"),

  setActivePtyId: (id) => set({ activePtyId: id }, false, "setActivePtyId"),

  setProjectTemplate: (projectId, template) =>
    set(
      (s) => ({ projects: s.projects.map((p) => (p.id === projectId ? { ...p, template } : p)) }),
      false,
      "setProjectTemplate",
    ),

  startGoServer: async (id) => {
    try {
      const r = await commands.startGoServer(id);
      if (r.status !== "ok") return;
      set((s) => ({ projects: setPid(s.projects, id, r.data.pid) }), false, "startGoServer/success");
      if (r.data.template_updated_to != null) {
        // One identity, so a second report replaces the toast instead of stacking another.
        toast.success(i18n.t("toast.success.templateUpdated"), { id: "template-sync" });
      }
      // Said once per run of the app (the backend sets it on the first fallback only).
      if (r.data.hot_reload_notice) {
        toast.info(i18n.t("toast.info.hotReloadBuiltIn"), { id: "hot-reload-built-in" });
      }
    } catch (e) {
      logPageError("startGoServer", e);
    }
  },

  stopGoServer: async (id) => {
    try {
      const r = await commands.stopGoServer(id);
      if (r.status !== "ok") return;
      set((s) => ({ projects: setPid(s.projects, id, null) }), false, "stopGoServer/success");
    } catch (e) {
      logPageError("stopGoServer", e);
    }
  },
}));
