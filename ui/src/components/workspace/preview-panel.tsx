import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Columns2, Download, ExternalLink, Monitor, PinOff, RotateCw, Smartphone } from "lucide-react";
import { lazy, Suspense, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Spinner } from "@/components/ui/spinner";
import { commands } from "@/lib/commands";
import { cn } from "@/lib/cn";
import { dialogApi, openerApi } from "@/lib/ipc/plugins";
import { exportZip, suggestedBrowserPath } from "@/lib/preview/export-zip";
import type { Project } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";
import { PreviewProblemsButton } from "./preview-problems-button";
import { usePreview } from "./use-preview";
import { usePreviewProblems } from "./use-preview-problems";

// The deploy controls load with the first preview toolbar, not with the first screen.
const DeployControl = lazy(() => import("@/components/deploy/deploy-control").then((m) => ({ default: m.DeployControl })));
const DeployJobsButton = lazy(() =>
  import("@/components/deploy/deploy-jobs-button").then((m) => ({ default: m.DeployJobsButton })),
);

type Device = "desktop" | "mobile";

const toolButton = "inline-flex h-7 w-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50";

function ToolButton({ label, onClick, on, disabled, children }: { label: string; onClick: () => void; on?: boolean; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={on}
      disabled={disabled}
      onClick={onClick}
      className={cn(toolButton, on && "bg-accent text-foreground")}
    >
      {children}
    </button>
  );
}

function Centered({ children }: { children: ReactNode }) {
  return <div className="flex h-full items-center justify-center gap-2 p-6 text-center text-sm text-muted-foreground">{children}</div>;
}

function useExport(project: Project) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const outcome = await exportZip(project, {
        saveDialog: (options) => dialogApi.save(options),
        askPath: (defaultPath) => window.prompt(t("preview.exportAskPath"), defaultPath),
        exportProject: commands.exportProject,
      });
      switch (outcome.kind) {
        case "exported":
          toast.success(t("preview.exported"), { description: t("preview.savedTo", { path: outcome.path }) });
          break;
        case "failed":
          toast.error(outcome.message ? t("preview.exportFailedWith", { message: outcome.message }) : t("preview.exportFailed"));
          break;
        case "notFullPath":
          toast.error(
            t("preview.exportFailedWith", {
              message: t("preview.exportNotFullPath", { path: outcome.path, example: suggestedBrowserPath(project) }),
            }),
          );
          break;
        case "cancelled":
          break;
      }
    } finally {
      setBusy(false);
    }
  };
  return [busy, run] as const;
}

/** Chooses another project whose preview shows beside this one. Shown when there is another project. */
function PinMenu({ project }: { project: Project }) {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const others = projects.filter((p) => p.id !== project.id);
  const pinnedId = useProjectStore((s) => s.pinnedProjectId);
  if (others.length === 0) return null;
  const label = t("preview.pin");
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger className={cn(toolButton, pinnedId && "bg-accent text-foreground")} title={label} aria-label={label}>
        <Columns2 className="h-4 w-4" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={4} className="z-50 min-w-44 rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
          <DropdownMenu.Label className="px-2 py-1 text-xs text-muted-foreground">{label}</DropdownMenu.Label>
          {others.map((p) => (
            <DropdownMenu.Item
              key={p.id}
              onSelect={() => useProjectStore.getState().setPinnedProject(p.id)}
              className="flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent"
            >
              <span className="truncate">{p.name}</span>
              <span className="ms-auto text-xs text-muted-foreground">:{p.port}</span>
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function Toolbar({
  project,
  url,
  device,
  setDevice,
  onRefresh,
  reconnecting,
  pinned,
  showName,
}: {
  project: Project;
  url: string;
  device: Device;
  setDevice: (d: Device) => void;
  onRefresh: () => void;
  reconnecting: boolean;
  pinned: boolean;
  showName: boolean;
}) {
  const { t } = useTranslation();
  const [exporting, runExport] = useExport(project);
  return (
    <div className="flex h-9 shrink-0 items-center gap-0.5 border-b px-2">
      <ToolButton label={t("preview.desktop")} on={device === "desktop"} onClick={() => setDevice("desktop")}>
        <Monitor className="h-4 w-4" />
      </ToolButton>
      <ToolButton label={t("preview.mobile")} on={device === "mobile"} onClick={() => setDevice("mobile")}>
        <Smartphone className="h-4 w-4" />
      </ToolButton>
      <ToolButton label={t("preview.refresh")} onClick={onRefresh}>
        <RotateCw className="h-4 w-4" />
      </ToolButton>
      <div className="flex min-w-0 flex-1 items-center justify-center gap-1.5 text-xs text-muted-foreground" data-testid="preview-address">
        {reconnecting && (
          <span title={t("preview.reconnecting")} role="status" aria-label={t("preview.reconnecting")}>
            <Spinner className="h-3 w-3" />
          </span>
        )}
        <span className="truncate">
          {showName && <span className="font-medium text-foreground">{project.name} · </span>}
          localhost:{project.port}
        </span>
      </div>
      <PreviewProblemsButton project={project} />
      {pinned ? (
        <ToolButton label={t("preview.unpin")} onClick={() => useProjectStore.getState().setPinnedProject(null)}>
          <PinOff className="h-4 w-4" />
        </ToolButton>
      ) : (
        <>
          <PinMenu project={project} />
          <Suspense fallback={null}>
            <DeployControl project={project} />
            <DeployJobsButton />
          </Suspense>
        </>
      )}
      <ToolButton label={t("preview.export")} disabled={exporting} onClick={() => void runExport()}>
        {exporting ? <Spinner /> : <Download className="h-4 w-4" />}
      </ToolButton>
      <ToolButton label={t("preview.openInBrowser")} onClick={() => void openerApi.openUrl(url).catch(() => {})}>
        <ExternalLink className="h-4 w-4" />
      </ToolButton>
    </div>
  );
}

function Frame({ url, version, device }: { url: string; version: number; device: Device }) {
  const { t } = useTranslation();
  // A new element per version reloads the page from the base address, wherever it had navigated to.
  const frame = (
    <iframe
      key={version}
      src={url}
      title={t("preview.frameTitle")}
      sandbox="allow-scripts allow-same-origin allow-forms allow-popups"
      className={cn("h-full w-full border-0 bg-white", device === "mobile" && "rounded-b-[2rem]")}
      data-testid="preview-frame"
    />
  );
  if (device === "desktop") return frame;
  return (
    <div className="flex h-full items-center justify-center overflow-auto bg-muted p-4">
      <div
        data-testid="phone-outline"
        className="flex shrink-0 flex-col overflow-hidden rounded-[2.5rem] border-4 border-neutral-700 bg-white shadow-xl"
        style={{ width: 375, height: 700 }}
      >
        <div className="flex h-8 shrink-0 items-center justify-center bg-white">
          <div className="h-6 w-28 rounded-full bg-neutral-700" />
        </div>
        <div className="min-h-0 flex-1">{frame}</div>
      </div>
    </div>
  );
}

/** One project's preview: its states, toolbar and frame. */
function PreviewPane({ project, pinned, showName }: { project: Project; pinned: boolean; showName: boolean }) {
  const { t } = useTranslation();
  const running = project.go_server_pid != null;
  const url = `http://localhost:${project.port}`;
  const [state, refresh] = usePreview(url, running);
  const [device, setDevice] = useState<Device>("desktop");
  usePreviewProblems(project.id, running);

  let body: ReactNode;
  if (state.status === "idle") body = <Centered>{t("preview.selectProject")}</Centered>;
  else if (state.status === "stopped") body = <Centered>{t("preview.startServer")}</Centered>;
  else if (state.status === "starting")
    body = (
      <Centered>
        <Spinner />
        {t("preview.starting")}
        {/* A build that fails never answers: its errors are listed from here. */}
        <PreviewProblemsButton project={project} />
      </Centered>
    );
  else
    body = (
      <div className="flex h-full flex-col" data-onboarding={pinned ? undefined : "preview-panel"}>
        <Toolbar
          project={project}
          url={url}
          device={device}
          setDevice={setDevice}
          onRefresh={refresh}
          reconnecting={state.status === "reconnecting"}
          pinned={pinned}
          showName={showName}
        />
        <div className="min-h-0 flex-1">
          <Frame url={url} version={state.frameVersion} device={device} />
        </div>
      </div>
    );
  return (
    <div
      className="h-full min-w-0 flex-1"
      data-slot={pinned ? "pinned-preview" : "preview-panel"}
      data-project-id={project.id}
      data-pinned={pinned || undefined}
      data-state={state.status}
    >
      {body}
    </div>
  );
}

/** The live preview of the active project's development server, and of a pinned second project beside it. */
export function PreviewPanel() {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.projects.find((p) => p.id === s.activeProjectId) ?? null);
  const pinned = useProjectStore((s) => (s.pinnedProjectId === s.activeProjectId ? null : (s.projects.find((p) => p.id === s.pinnedProjectId) ?? null)));
  if (!project) {
    return (
      <div className="h-full" data-slot="preview-panel" data-state="idle">
        <Centered>{t("preview.selectProject")}</Centered>
      </div>
    );
  }
  return (
    <div className="flex h-full divide-x" data-slot="preview-panes">
      {/* Keyed by project: another project's preview starts from its own fresh state. */}
      <PreviewPane key={project.id} project={project} pinned={false} showName={pinned !== null} />
      {pinned && <PreviewPane key={`pinned-${pinned.id}`} project={pinned} pinned showName />}
    </div>
  );
}
