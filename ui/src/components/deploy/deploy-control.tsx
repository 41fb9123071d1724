import type { Project } from "@/lib/types";

/** The deploy button and its popover in the preview toolbar, for the active project. */
export function DeployControl(_props: { project: Project }) {
  return null;
}
