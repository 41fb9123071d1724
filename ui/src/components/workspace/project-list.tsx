import { Play, Plus, Square, Trash2 } from "lucide-react";
import { memo, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { agentInfo } from "@/lib/agents";
import { cn } from "@/lib/cn";
import type { Project } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";
import { DeleteProjectDialog } from "./delete-project-dialog";
import { NewProjectDialog } from "./new-project-dialog";

const rowButton =
  "inline-flex h-6 w-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground";

const ProjectRow = memo(function ProjectRow({
  project,
  active,
  onDelete,
}: {
  project: Project;
  active: boolean;
  onDelete: (p: Project) => void;
}) {
  const { t } = useTranslation();
  const running = project.go_server_pid != null;
  // The row buttons act on this project without selecting it.
  const own = (run: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    run();
  };
  const serverLabel = t(running ? "projects.stopServer" : "projects.startServer");
  return (
    <li
      data-testid="project-row"
      data-project-id={project.id}
      data-active={active || undefined}
      onClick={() => useProjectStore.getState().setActiveProject(project.id)}
      className={cn(
        "group flex cursor-pointer items-center gap-1 rounded-md px-2 py-1.5",
        active ? "bg-brand/10 text-brand dark:bg-brand/20 dark:text-active-project-dark" : "hover:bg-accent",
      )}
    >
      <button type="button" className="min-w-0 flex-1 text-left outline-none" aria-current={active || undefined}>
        <span className="flex items-center gap-1.5">
          <span className="truncate text-sm font-medium">{project.name}</span>
          {running && (
            <span
              role="img"
              data-testid="server-running"
              title={t("projects.serverRunning")}
              aria-label={t("projects.serverRunning")}
              className="h-1.5 w-1.5 shrink-0 rounded-full bg-emerald-500"
            />
          )}
        </span>
        <span className="block truncate text-[10px] text-muted-foreground">{agentInfo(project.template).label}</span>
      </button>
      <button
        type="button"
        className={rowButton}
        title={serverLabel}
        aria-label={serverLabel}
        onClick={own(() => {
          const store = useProjectStore.getState();
          void (running ? store.stopGoServer(project.id) : store.startGoServer(project.id));
        })}
      >
        {running ? <Square className="h-3 w-3" /> : <Play className="h-3 w-3" />}
      </button>
      <button
        type="button"
        className={cn(rowButton, "hover:text-destructive")}
        title={t("projects.delete")}
        aria-label={t("projects.delete")}
        onClick={own(() => onDelete(project))}
      >
        <Trash2 className="h-3 w-3" />
      </button>
    </li>
  );
});

/** The project list of the left sidebar: one row per project, with server and delete buttons. */
export function ProjectList() {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const activeId = useProjectStore((s) => s.activeProjectId);
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState<Project | null>(null);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-onboarding="project-sidebar" data-slot="project-list">
      <div className="flex h-9 shrink-0 items-center justify-between px-3">
        <span className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{t("projects.caption")}</span>
        <button type="button" className={rowButton} title={t("projects.new")} aria-label={t("projects.new")} onClick={() => setCreating(true)}>
          <Plus className="h-4 w-4" />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto px-1.5 pb-2">
        {projects.length === 0 ? (
          <p className="px-2 py-4 text-xs text-muted-foreground">
            {t("projects.empty")}
            <br />
            {t("projects.emptyHint")}
          </p>
        ) : (
          <ul className="flex flex-col gap-0.5" aria-label={t("projects.caption")}>
            {projects.map((p) => (
              <ProjectRow key={p.id} project={p} active={p.id === activeId} onDelete={setDeleting} />
            ))}
          </ul>
        )}
      </div>
      <NewProjectDialog open={creating} onOpenChange={setCreating} />
      <DeleteProjectDialog project={deleting} onClose={() => setDeleting(null)} />
    </div>
  );
}
