import { Download, ExternalLink, Monitor, RotateCw, Smartphone } from "lucide-react";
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
import { usePreview } from "./use-preview";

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

function Toolbar({
  project,
  url,
  device,
  setDevice,
  onRefresh,
  reconnecting,
}: {
  project: Project;
  url: string;
  device: Device;
  setDevice: (d: Device) => void;
  onRefresh: () => void;
  reconnecting: boolean;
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
        <span className="truncate">localhost:{project.port}</span>
      </div>
      <Suspense fallback={null}>
        <DeployControl project={project} />
        <DeployJobsButton />
      </Suspense>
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

/** The live preview of the active project's development server. */
export function PreviewPanel() {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.projects.find((p) => p.id === s.activeProjectId) ?? null);
  const running = project?.go_server_pid != null;
  const url = project ? `http://localhost:${project.port}` : null;
  const [state, refresh] = usePreview(url, running);
  const [device, setDevice] = useState<Device>("desktop");

  let body: ReactNode;
  if (!project || !url || state.status === "idle") body = <Centered>{t("preview.selectProject")}</Centered>;
  else if (state.status === "stopped") body = <Centered>{t("preview.startServer")}</Centered>;
  else if (state.status === "starting")
    body = (
      <Centered>
        <Spinner />
        {t("preview.starting")}
      </Centered>
    );
  else
    body = (
      <div className="flex h-full flex-col" data-onboarding="preview-panel">
        <Toolbar project={project} url={url} device={device} setDevice={setDevice} onRefresh={refresh} reconnecting={state.status === "reconnecting"} />
        <div className="min-h-0 flex-1">
          <Frame url={url} version={state.frameVersion} device={device} />
        </div>
      </div>
    );
  return (
    <div className="h-full" data-slot="preview-panel" data-state={state.status}>
      {body}
    </div>
  );
}
