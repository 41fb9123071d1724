import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { Trans, useTranslation } from "react-i18next";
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
    <AlertDialog.Root open={project !== null} onOpenChange={(open) => !open && onClose()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content
          className="fixed left-1/2 top-1/2 z-50 w-full max-w-md -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-background p-6 shadow-lg"
          onCloseAutoFocus={(e) => {
            if (focusAgentTerminal()) e.preventDefault();
          }}
        >
          <AlertDialog.Title className="text-lg font-semibold">{t("deleteProject.title")}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm text-muted-foreground">
            <Trans
              i18nKey="deleteProject.description"
              values={{ name: project?.name ?? "" }}
              components={{ bold: <strong className="font-semibold text-foreground" /> }}
            />
          </AlertDialog.Description>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel className="inline-flex h-9 items-center rounded-md border bg-background px-4 text-sm font-medium hover:bg-accent">
              {t("deleteProject.cancel")}
            </AlertDialog.Cancel>
            <AlertDialog.Action
              onClick={confirm}
              className="inline-flex h-9 items-center rounded-md bg-destructive px-4 text-sm font-medium text-white hover:bg-destructive/90"
            >
              {t("deleteProject.confirm")}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
