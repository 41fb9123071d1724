import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "@/components/ui/spinner";
import { useAuthStore } from "@/stores/auth-store";
import { useWorkspaceStore } from "@/stores/workspace-store";
import { WorkspaceDeleteDialog, type WorkspaceToDelete } from "./workspace-delete-dialog";
import { WorkspaceRow } from "./workspace-row";

/** How often the list is refreshed while shown: machines change state on the service's side too. */
export const WORKSPACE_POLL_MS = 30000;

function useWorkspacePolling() {
  useEffect(() => {
    const load = () => void useWorkspaceStore.getState().loadWorkspaces();
    load();
    const timer = setInterval(load, WORKSPACE_POLL_MS);
    return () => clearInterval(timer);
  }, []);
}

function CloudList() {
  const { t } = useTranslation();
  const workspaces = useWorkspaceStore((s) => s.workspaces);
  const loading = useWorkspaceStore((s) => s.loading);
  const [toDelete, setToDelete] = useState<WorkspaceToDelete | null>(null);
  useWorkspacePolling();

  return (
    <div className="flex max-h-[40%] shrink-0 flex-col px-2 py-2" data-slot="cloud-section" data-testid="cloud-section">
      <div className="flex items-center gap-2 px-1 pb-1">
        <h3 className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{t("cloud.title")}</h3>
        {loading && <Spinner className="h-3 w-3 text-muted-foreground" />}
      </div>
      <ul className="min-h-0 overflow-y-auto">
        {workspaces.map((w) => (
          <WorkspaceRow key={w.id} workspace={w} onDelete={() => setToDelete({ id: w.id, name: w.name, slug: w.slug })} />
        ))}
      </ul>
      {workspaces.length === 0 && !loading && (
        <div className="px-1 text-xs text-muted-foreground">
          <p>{t("cloud.empty")}</p>
          <p>{t("cloud.emptyHint")}</p>
        </div>
      )}
      <WorkspaceDeleteDialog workspace={toDelete} onClose={() => setToDelete(null)} />
    </div>
  );
}

/** The user's cloud workspaces under the project list, while someone is signed in. */
export function CloudSection() {
  const signedIn = useAuthStore((s) => s.authState !== null);
  if (!signedIn) return <div className="shrink-0" data-slot="cloud-section" />;
  return <CloudList />;
}
