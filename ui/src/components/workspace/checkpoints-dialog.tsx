import * as Dialog from "@radix-ui/react-dialog";
import { FileDiff, History, RotateCcw, Sparkles, Undo2, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Spinner } from "@/components/ui/spinner";
import i18n from "@/i18n";
import { commands, errorText } from "@/lib/commands";
import { cn } from "@/lib/cn";
import type { Checkpoint, CheckpointDiff, Project } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";

type Listing = { state: "loading" } | { state: "ready"; checkpoints: Checkpoint[] } | { state: "failed"; reason: string };

/** The restart during a restore gives the dev server a new process id. */
function serverRestarted(projectId: string, pid: number) {
  useProjectStore.setState((s) => ({
    projects: s.projects.map((p) => (p.id === projectId ? { ...p, go_server_pid: pid } : p)),
  }));
}

/** Shared by the timeline's buttons and the toast's "Undo": restores, reports, and offers the undo. */
async function restoreTo(projectId: string, checkpointId: string, after: () => void) {
  const t = i18n.t.bind(i18n);
  const r = await commands.restoreCheckpoint(projectId, checkpointId);
  if (r.status !== "ok") {
    toast.error(t("checkpoints.restoreFailed", { message: errorText(r.error) }));
    after();
    return;
  }
  if (r.data.server_pid != null) serverRestarted(projectId, r.data.server_pid);
  after();
  if (!r.data.checkpoint) {
    toast.info(t("checkpoints.nothingToRestore"));
    return;
  }
  // The checkpoint before the restore is the one the undo brings back.
  const list = await commands.listCheckpoints(projectId);
  const before = list.status === "ok" ? list.data[1] : undefined;
  toast.success(t("checkpoints.restored"), {
    id: "checkpoint-restored",
    action: before
      ? { label: t("checkpoints.undo"), onClick: () => void restoreTo(projectId, before.id, after) }
      : undefined,
  });
}

function DiffView({ text }: { text: string }) {
  return (
    <pre className="max-h-80 overflow-auto rounded-md border bg-muted/40 p-2 text-xs leading-5" dir="ltr" data-slot="checkpoint-diff">
      {text.split("\n").map((line, i) => (
        <div
          key={i}
          className={cn(
            "whitespace-pre",
            line.startsWith("+") && !line.startsWith("+++") && "bg-green-500/15 text-green-700 dark:text-green-300",
            line.startsWith("-") && !line.startsWith("---") && "bg-red-500/15 text-red-700 dark:text-red-300",
            (line.startsWith("diff ") || line.startsWith("@@")) && "text-sky-700 dark:text-sky-300",
          )}
        >
          {line || " "}
        </div>
      ))}
    </pre>
  );
}

function Entry({
  project,
  checkpoint,
  all,
  index,
  busy,
  onRestore,
}: {
  project: Project;
  checkpoint: Checkpoint;
  all: Checkpoint[];
  index: number;
  busy: boolean;
  onRestore: (id: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const [diff, setDiff] = useState<{ state: "hidden" } | { state: "loading" } | { state: "shown"; diff: CheckpointDiff } | { state: "failed"; reason: string }>({
    state: "hidden",
  });
  const toggleDiff = async () => {
    if (diff.state === "shown" || diff.state === "failed") return setDiff({ state: "hidden" });
    setDiff({ state: "loading" });
    const r = await commands.checkpointDiff(project.id, checkpoint.id);
    setDiff(r.status === "ok" ? { state: "shown", diff: r.data } : { state: "failed", reason: errorText(r.error) });
  };
  const when = new Date(checkpoint.created_at);
  const time = Number.isNaN(when.getTime()) ? "" : when.toLocaleString(i18n.language, { dateStyle: "medium", timeStyle: "short" });
  const target = checkpoint.restored_from ? all.find((c) => c.id === checkpoint.restored_from) : undefined;
  const title =
    checkpoint.kind === "creation"
      ? t("checkpoints.creation")
      : checkpoint.kind === "restore" && target
        ? t("checkpoints.restoredTo", { message: target.kind === "creation" ? t("checkpoints.creation") : target.message })
        : checkpoint.message;
  const newest = index === 0;
  const canUndo = newest && checkpoint.kind === "restore" && all.length > 1;
  const Icon = checkpoint.kind === "creation" ? Sparkles : checkpoint.kind === "restore" ? RotateCcw : History;
  return (
    <li className="relative ps-7" data-slot="checkpoint" data-kind={checkpoint.kind}>
      <span className="absolute start-0 top-0.5 flex h-5 w-5 items-center justify-center rounded-full border bg-background text-muted-foreground">
        <Icon className="h-3 w-3" aria-hidden="true" />
      </span>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="truncate text-sm font-medium" title={title}>
            {title}
          </div>
          <div className="mt-0.5 flex flex-wrap items-center gap-x-2 text-xs text-muted-foreground">
            <time dateTime={checkpoint.created_at}>{time}</time>
            <span>{t("checkpoints.files", { count: checkpoint.files_changed })}</span>
            <span className="font-mono" dir="ltr">
              <span className="text-green-700 dark:text-green-400">+{checkpoint.insertions}</span>{" "}
              <span className="text-red-700 dark:text-red-400">−{checkpoint.deletions}</span>
            </span>
            {newest && <span className="rounded bg-accent px-1.5 text-[10px] uppercase tracking-wide">{t("checkpoints.current")}</span>}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <button
            type="button"
            onClick={() => void toggleDiff()}
            aria-expanded={diff.state !== "hidden"}
            className="inline-flex h-7 items-center gap-1 rounded-md px-2 text-xs hover:bg-accent"
          >
            <FileDiff className="h-3.5 w-3.5" aria-hidden="true" />
            {diff.state === "hidden" ? t("checkpoints.viewDiff") : t("checkpoints.hideDiff")}
          </button>
          {canUndo ? (
            <button
              type="button"
              disabled={busy}
              onClick={() => onRestore(all[1].id)}
              className="inline-flex h-7 items-center gap-1 rounded-md border px-2 text-xs font-medium hover:bg-accent disabled:opacity-50"
            >
              <Undo2 className="h-3.5 w-3.5" aria-hidden="true" />
              {t("checkpoints.undoRestore")}
            </button>
          ) : (
            !newest && (
              <button
                type="button"
                disabled={busy}
                onClick={() => onRestore(checkpoint.id)}
                className="inline-flex h-7 items-center gap-1 rounded-md border px-2 text-xs font-medium hover:bg-accent disabled:opacity-50"
              >
                <RotateCcw className="h-3.5 w-3.5" aria-hidden="true" />
                {t("checkpoints.restore")}
              </button>
            )
          )}
        </div>
      </div>
      {diff.state === "loading" && <div className="mt-2 text-xs text-muted-foreground">{t("checkpoints.loading")}</div>}
      {diff.state === "failed" && <div className="mt-2 text-xs text-destructive">{t("checkpoints.diffFailed", { reason: diff.reason })}</div>}
      {diff.state === "shown" && (
        <div className="mt-2">
          <DiffView text={diff.diff.diff} />
          {diff.diff.truncated && <div className="mt-1 text-xs text-muted-foreground">{t("checkpoints.diffTruncated")}</div>}
        </div>
      )}
    </li>
  );
}

/** The project's checkpoints, newest first, each with its changes and "Restore". */
export function CheckpointsButton({ project }: { project: Project }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const [busy, setBusy] = useState(false);
  const load = useCallback(async () => {
    try {
      const r = await commands.listCheckpoints(project.id);
      setListing(r.status === "ok" ? { state: "ready", checkpoints: r.data } : { state: "failed", reason: errorText(r.error) });
    } catch (e) {
      setListing({ state: "failed", reason: e instanceof Error ? e.message : String(e) });
    }
  }, [project.id]);
  useEffect(() => {
    if (open) void load();
  }, [open, load]);
  const restore = (id: string) => {
    setBusy(true);
    void restoreTo(project.id, id, () => {
      setBusy(false);
      void load();
    });
  };
  const label = t("checkpoints.open");
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (o) setListing({ state: "loading" });
      }}
    >
      <Dialog.Trigger
        title={label}
        aria-label={label}
        className="inline-flex h-7 items-center gap-1.5 rounded-md px-2 text-xs font-medium text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        <History className="h-4 w-4" aria-hidden="true" />
        <span className="hidden sm:inline">{label}</span>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content className="fixed inset-y-0 end-0 z-50 flex w-full max-w-xl flex-col border-s bg-background shadow-lg" data-slot="checkpoints">
          <div className="flex items-start justify-between gap-2 border-b p-4">
            <div>
              <Dialog.Title className="text-base font-semibold">{t("checkpoints.title")}</Dialog.Title>
              <Dialog.Description className="mt-1 text-xs text-muted-foreground">{t("checkpoints.description")}</Dialog.Description>
            </div>
            <Dialog.Close
              title={t("checkpoints.close")}
              aria-label={t("checkpoints.close")}
              className="inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
            >
              <X className="h-4 w-4" />
            </Dialog.Close>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-4" aria-busy={busy}>
            {busy && (
              <div className="mb-3 flex items-center gap-2 text-xs text-muted-foreground" role="status">
                <Spinner className="h-3.5 w-3.5" />
                {t("checkpoints.restoring")}
              </div>
            )}
            {listing.state === "loading" && <div className="text-sm text-muted-foreground">{t("checkpoints.loading")}</div>}
            {listing.state === "failed" && <div className="text-sm text-destructive">{t("checkpoints.failed", { reason: listing.reason })}</div>}
            {listing.state === "ready" && listing.checkpoints.length === 0 && (
              <div className="text-sm text-muted-foreground">{t("checkpoints.empty")}</div>
            )}
            {listing.state === "ready" && listing.checkpoints.length > 0 && (
              <ol className="flex flex-col gap-4 border-s ps-3" aria-label={t("checkpoints.title")}>
                {listing.checkpoints.map((c, i) => (
                  <Entry key={c.id} project={project} checkpoint={c} all={listing.checkpoints} index={i} busy={busy} onRestore={restore} />
                ))}
              </ol>
            )}
          </div>
          <div className="border-t p-3 text-xs text-muted-foreground">{t("checkpoints.keepNote")}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
