import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useState } from "react";
import { Trans, useTranslation } from "react-i18next";
import { toast } from "sonner";
import { SERVICE_DOMAIN } from "@/lib/deploy/domains";
import type { Project } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";
import { useWorkspaceStore } from "@/stores/workspace-store";

export interface WorkspaceToDelete {
  id: string;
  name: string;
  slug: string;
}

/**
 * A deleted workspace takes its site with it, so projects deployed there lose their deployed name and
 * their deploy control offers a new one. Null when no project changes, so the list is left untouched.
 */
export function unlinkDeletedWorkspace(projects: Project[], slug: string): Project[] | null {
  if (!projects.some((p) => p.deployed_slug === slug)) return null;
  return projects.map((p) => (p.deployed_slug === slug ? { ...p, deployed_slug: null } : p));
}

export function WorkspaceDeleteDialog({ workspace, onClose }: { workspace: WorkspaceToDelete | null; onClose: () => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    if (!workspace) return;
    setBusy(true);
    const deleted = await useWorkspaceStore.getState().deleteWorkspace(workspace.id);
    if (deleted) {
      const next = unlinkDeletedWorkspace(useProjectStore.getState().projects, workspace.slug);
      if (next) useProjectStore.setState({ projects: next }, false, "deleteWorkspace/unlinkProjects");
      toast.success(t("cloud.deleted", { name: workspace.name }));
    }
    setBusy(false);
    onClose();
  };

  return (
    <AlertDialog.Root open={workspace !== null} onOpenChange={(o) => !o && onClose()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 w-full max-w-md -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-background p-6 shadow-lg">
          <AlertDialog.Title className="text-lg font-semibold">{t("cloud.deleteTitle")}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm text-muted-foreground">
            <Trans
              i18nKey="cloud.deleteText"
              values={{ name: workspace?.name ?? "", domain: SERVICE_DOMAIN }}
              components={{ b: <strong className="font-semibold text-foreground" /> }}
            />
          </AlertDialog.Description>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel className="inline-flex h-9 items-center rounded-md border bg-background px-4 text-sm font-medium hover:bg-accent">
              {t("cloud.cancel")}
            </AlertDialog.Cancel>
            <button
              type="button"
              disabled={busy}
              onClick={() => void confirm()}
              className="inline-flex h-9 items-center rounded-md bg-destructive px-4 text-sm font-medium text-white hover:bg-destructive/90 disabled:opacity-60"
            >
              {t("cloud.delete")}
            </button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
