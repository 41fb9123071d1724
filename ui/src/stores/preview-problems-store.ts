import { commands } from "@/lib/commands";
import { logger } from "@/lib/logger";
import type { PreviewProblem } from "@/lib/types";
import { createStore } from "./create-store";

export interface ProjectProblems {
  /** The problems not cleared by the user. */
  problems: PreviewProblem[];
  logTail: string[];
  /** server.log's size when last read; a smaller size means the server was restarted. */
  logSize: number;
  /** Page reports before this offset were cleared; build errors stay while the build is broken. */
  clearedBefore: number;
}

export interface PreviewProblemsState {
  byProject: Record<string, ProjectProblems>;
  /** Reads the project's problems from the backend; a failure keeps what was shown. */
  refresh: (projectId: string) => Promise<void>;
  clear: (projectId: string) => void;
  forget: (projectId: string) => void;
}

const EMPTY: ProjectProblems = { problems: [], logTail: [], logSize: 0, clearedBefore: 0 };

export const usePreviewProblemsStore = createStore<PreviewProblemsState>("preview-problems-store", (set, get) => ({
  byProject: {},

  refresh: async (projectId) => {
    try {
      const r = await commands.getPreviewProblems(projectId);
      if (r.status !== "ok") return;
      const before = get().byProject[projectId] ?? EMPTY;
      // A new server.log (the server was started again) holds nothing the user cleared.
      const clearedBefore = r.data.log_size < before.logSize ? 0 : before.clearedBefore;
      const problems = r.data.problems.filter((p) => p.kind === "build" || p.offset >= clearedBefore);
      set(
        (s) => ({ byProject: { ...s.byProject, [projectId]: { problems, logTail: r.data.log_tail, logSize: r.data.log_size, clearedBefore } } }),
        false,
        "refresh/success",
      );
    } catch (e) {
      logger.error("reading the preview's problems failed", { error: e instanceof Error ? e.message : String(e) });
    }
  },

  clear: (projectId) =>
    set(
      (s) => {
        const current = s.byProject[projectId] ?? EMPTY;
        return {
          byProject: {
            ...s.byProject,
            [projectId]: { ...current, problems: current.problems.filter((p) => p.kind === "build"), clearedBefore: current.logSize },
          },
        };
      },
      false,
      "clear",
    ),

  forget: (projectId) =>
    set(
      (s) => {
        const { [projectId]: _gone, ...rest } = s.byProject;
        return { byProject: rest };
      },
      false,
      "forget",
    ),
}));
