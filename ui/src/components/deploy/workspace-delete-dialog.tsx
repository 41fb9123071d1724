import { useState } from "react";
import { Trans, useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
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
    <ConfirmDialog
      open={workspace !== null}
      onOpenChange={(o) => !o && onClose()}
      title={t("cloud.deleteTitle")}
      description={
        <Trans
          i18nKey="cloud.deleteText"
          values={{ name: workspace?.name ?? "", domain: SERVICE_DOMAIN }}
          components={{ b: <strong className="font-semibold text-foreground" /> }}
        />
      }
      cancelLabel={t("cloud.cancel")}
      confirmLabel={t("cloud.delete")}
      onConfirm={() => void confirm()}
      awaitsWork
      busy={busy}
    />
  );
}
