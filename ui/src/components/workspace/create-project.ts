// Creating a project from the dialog or the first-project page: the store adds it and makes it active
// (which starts its development server); the server is then started once more and awaited, so the
// caller's spinner lasts until the project is really up.
import { useProjectStore } from "@/stores/project-store";
import type { AgentTemplate, Project } from "@/lib/types";

export async function createAndStart(name: string, agent: AgentTemplate): Promise<Project> {
  const store = useProjectStore.getState();
  const project = await store.createProject(name, agent);
  await useProjectStore.getState().startGoServer(project.id);
  return project;
}

/** The text shown for a failed creation: the backend's, or the fallback when it gave none. */
export function creationError(e: unknown, fallback: string): string {
  const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  return text.trim() ? text : fallback;
}
