import { Trans, useTranslation } from "react-i18next";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { focusAgentTerminal } from "@/lib/terminal/focus";
import type { Project } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";

/** Asks before a project and its folder are deleted for good. */
export function DeleteProjectDialog({ project, onClose }: { project: Project | null; onClose: () => void }) {
  const { t } = useTranslation();
  const confirm = () => {
    if (!project) return;
    // The store unmounts the project's views first, then deletes; the dialog does not wait for that.
    void useProjectStore.getState().deleteProject(project.id);
    onClose();
  };
  return (
    <ConfirmDialog
      open={project !== null}
      onOpenChange={(open) => !open && onClose()}
      title={t("deleteProject.title")}
      description={
        <Trans
          i18nKey="deleteProject.description"
          values={{ name: project?.name ?? "" }}
          components={{ bold: <strong className="font-semibold text-foreground" /> }}
        />
      }
      cancelLabel={t("deleteProject.cancel")}
      confirmLabel={t("deleteProject.confirm")}
      onConfirm={confirm}
      onCloseAutoFocus={(e) => {
        if (focusAgentTerminal()) e.preventDefault();
      }}
    />
  );
}
