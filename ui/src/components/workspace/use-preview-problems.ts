import { useEffect } from "react";
import { usePreviewProblemsStore } from "@/stores/preview-problems-store";

/** How often a running server's log is read for new problems. */
export const PROBLEMS_POLL_MS = 2000;

/** Keeps the project's problems current while its server runs. */
export function usePreviewProblems(projectId: string, running: boolean) {
  useEffect(() => {
    if (!running) return;
    const refresh = () => void usePreviewProblemsStore.getState().refresh(projectId);
    refresh();
    const timer = setInterval(refresh, PROBLEMS_POLL_MS);
    return () => clearInterval(timer);
  }, [projectId, running]);
}
