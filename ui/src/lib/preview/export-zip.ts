// Export as ZIP: ask where to save, then have the backend write the archive there. In the desktop window
// the native save dialog asks; in a plain browser (`talven --serve`) there is no native dialog, so the
// page asks for a full path on the machine talven runs on instead.
import { errorMessage } from "@/lib/commands";
import type { CommandResult, Project } from "@/lib/types";

export type ExportOutcome =
  | { kind: "cancelled" }
  | { kind: "exported"; path: string }
  /** `message` is the backend's text when the failure carried one. */
  | { kind: "failed"; message?: string }
  /** The browser fallback was given a path that is not a full one. */
  | { kind: "notFullPath"; path: string };

export interface SaveDialogOptions {
  defaultPath: string;
  filters: { name: string; extensions: string[] }[];
}

export interface ExportDeps {
  /** The native save dialog: the chosen path, null when cancelled; rejects with text where there is none. */
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  /** Asks for a path in the page: the typed text, null when cancelled. */
  askPath(defaultPath: string): string | null;
  exportProject(id: string, savePath: string): Promise<CommandResult<null>>;
}

/** Where the browser fallback suggests saving: beside the project's folder, a place talven can write. */
export function suggestedBrowserPath(project: Pick<Project, "path" | "slug">): string {
  const cut = Math.max(project.path.lastIndexOf("/"), project.path.lastIndexOf("\\"));
  const sep = project.path.includes("\\") && !project.path.includes("/") ? "\\" : "/";
  const parent = cut > 0 ? project.path.slice(0, cut) : project.path;
  return `${parent}${sep}${project.slug}.zip`;
}

export function isAbsolutePath(p: string): boolean {
  return p.startsWith("/") || /^[A-Za-z]:[\\/]/.test(p) || p.startsWith("\\\\");
}

export class RelativePathError extends Error {}

async function choosePath(project: Pick<Project, "path" | "slug">, deps: ExportDeps): Promise<string | null> {
  const options = { defaultPath: `${project.slug}.zip`, filters: [{ name: "ZIP Archive", extensions: ["zip"] }] };
  try {
    return await deps.saveDialog(options);
  } catch (e) {
    if (e instanceof Error) throw e;
    // No native dialog here (a browser tab): ask in the page.
    const typed = deps.askPath(suggestedBrowserPath(project))?.trim();
    if (!typed) return null;
    if (!isAbsolutePath(typed)) throw new RelativePathError(typed);
    return typed;
  }
}

export async function exportZip(project: Pick<Project, "id" | "path" | "slug">, deps: ExportDeps): Promise<ExportOutcome> {
  let path: string | null;
  try {
    path = await choosePath(project, deps);
  } catch (e) {
    if (e instanceof RelativePathError) return { kind: "notFullPath", path: e.message };
    return { kind: "failed" };
  }
  if (!path) return { kind: "cancelled" };
  try {
    const r = await deps.exportProject(project.id, path);
    if (r.status === "ok") return { kind: "exported", path };
    return { kind: "failed", message: errorMessage(r.error) };
  } catch {
    return { kind: "failed" };
  }
}
