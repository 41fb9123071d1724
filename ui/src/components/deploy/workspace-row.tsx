import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ExternalLink, MoreHorizontal, Play, Square, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/cn";
import { siteHost, siteUrl } from "@/lib/deploy/domains";
import { openerApi } from "@/lib/ipc/plugins";
import { logger } from "@/lib/logger";
import type { Workspace } from "@/lib/types";
import { useWorkspaceStore } from "@/stores/workspace-store";

const DOT: Record<string, string> = {
  started: "bg-green-500",
  starting: "bg-yellow-500",
  stopping: "bg-yellow-500",
  stopped: "bg-gray-400",
  pending: "bg-gray-400",
  error: "bg-red-500",
};

const item =
  "flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent";

export function WorkspaceRow({ workspace, onDelete }: { workspace: Workspace; onDelete: () => void }) {
  const { t } = useTranslation();
  const busy = useWorkspaceStore((s) => s.actionLoading[workspace.id] === true);
  const state = workspace.machineState;
  const transitioning = state === "starting" || state === "stopping";
  const host = siteHost(workspace.slug, "managed");

  return (
    <li className="flex items-center gap-2 rounded-md px-1 py-1 hover:bg-accent/50" data-testid="workspace-row" data-state={state}>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm">{workspace.name}</p>
        <p className="flex items-center gap-1.5 text-[10px] text-muted-foreground">
          <span
            className={cn("h-1.5 w-1.5 shrink-0 rounded-full", DOT[state] ?? "bg-gray-400")}
            role="img"
            aria-label={t(`cloud.state.${state}`, { defaultValue: state })}
            title={t(`cloud.state.${state}`, { defaultValue: state })}
            data-testid="workspace-status-dot"
          />
          <span className="truncate" dir="ltr">
            {host}
          </span>
        </p>
      </div>
      {busy || transitioning ? (
        <Spinner className="h-4 w-4 shrink-0 text-muted-foreground" />
      ) : (
        <DropdownMenu.Root>
          <DropdownMenu.Trigger asChild>
            <button
              type="button"
              className="inline-flex h-6 w-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground"
              title={t("cloud.more", { name: workspace.name })}
              aria-label={t("cloud.more", { name: workspace.name })}
              onClick={(e) => e.stopPropagation()}
            >
              <MoreHorizontal className="h-4 w-4" aria-hidden="true" />
            </button>
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content align="end" sideOffset={4} className="z-50 min-w-[140px] rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
              {state === "started" && (
                <DropdownMenu.Item className={item} onSelect={() => void useWorkspaceStore.getState().stopWorkspace(workspace.id)}>
                  <Square className="h-4 w-4" aria-hidden="true" />
                  {t("cloud.stop")}
                </DropdownMenu.Item>
              )}
              {(state === "stopped" || state === "pending") && (
                <DropdownMenu.Item className={item} onSelect={() => void useWorkspaceStore.getState().startWorkspace(workspace.id)}>
                  <Play className="h-4 w-4" aria-hidden="true" />
                  {t("cloud.start")}
                </DropdownMenu.Item>
              )}
              <DropdownMenu.Item
                className={item}
                onSelect={() =>
                  void openerApi.openUrl(siteUrl(workspace.slug, "managed")).catch((e) => logger.warn("Opening the workspace failed", { error: String(e) }))
                }
              >
                <ExternalLink className="h-4 w-4" aria-hidden="true" />
                {t("cloud.openInBrowser")}
              </DropdownMenu.Item>
              <DropdownMenu.Item className={cn(item, "text-destructive")} onSelect={onDelete}>
                <Trash2 className="h-4 w-4" aria-hidden="true" />
                {t("cloud.delete")}
              </DropdownMenu.Item>
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      )}
    </li>
  );
}
