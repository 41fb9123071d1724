import { CheckCircle2, Loader2, Trash2, X, XCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatElapsed } from "@/lib/deploy/elapsed";
import { cn } from "@/lib/cn";
import { useDeployStore, type DeployJob } from "@/stores/deploy-store";

function StatusIcon({ status }: { status: DeployJob["status"] }) {
  const { t } = useTranslation();
  const label = t(`deploy.jobs.status.${status}`);
  const common = { className: "h-4 w-4 shrink-0", "aria-label": label, role: "img" } as const;
  switch (status) {
    case "Running":
      return <Loader2 {...common} className={cn(common.className, "animate-spin text-blue-500")} />;
    case "Success":
      return <CheckCircle2 {...common} className={cn(common.className, "text-green-600")} />;
    case "Failed":
      return <XCircle {...common} className={cn(common.className, "text-red-600")} />;
    default:
      return <XCircle {...common} className={cn(common.className, "text-muted-foreground")} />;
  }
}

/** Redraws every second while a job runs, so its elapsed time moves. */
function useNowWhileRunning(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return running ? now : Date.now();
}

const iconButton =
  "inline-flex h-6 w-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground";

export function DeployJobList({ onShowLog }: { onShowLog: (jobId: string) => void }) {
  const { t } = useTranslation();
  const jobs = useDeployStore((s) => s.jobs);
  const cancelDeploy = useDeployStore((s) => s.cancelDeploy);
  const clearJob = useDeployStore((s) => s.clearJob);
  const clearCompleted = useDeployStore((s) => s.clearCompleted);
  const now = useNowWhileRunning(jobs.some((j) => j.status === "Running"));
  const anyFinished = jobs.some((j) => j.status !== "Running");

  return (
    <>
      <div className="mb-2 flex items-center justify-between">
        <h4 className="text-sm font-semibold">{t("deploy.jobs.title")}</h4>
        {anyFinished && (
          <button type="button" className="text-xs text-muted-foreground hover:text-foreground hover:underline" onClick={clearCompleted}>
            {t("deploy.jobs.clearFinished")}
          </button>
        )}
      </div>
      <ul className="max-h-[288px] space-y-1 overflow-y-auto" data-testid="deploy-job-list">
        {jobs.map((job) => (
          <li key={job.id} className="flex items-center gap-2 rounded-md px-1 py-1 text-sm hover:bg-accent/50" data-testid="deploy-job-row">
            <StatusIcon status={job.status} />
            <button
              type="button"
              className="min-w-0 flex-1 truncate text-start hover:underline"
              title={t("deploy.jobs.showLog")}
              onClick={() => onShowLog(job.id)}
              dir="ltr"
            >
              {job.slug}
            </button>
            <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{formatElapsed(job.startedAt, now)}</span>
            {job.status === "Running" ? (
              <button
                type="button"
                className={iconButton}
                title={t("deploy.jobs.cancel")}
                aria-label={t("deploy.jobs.cancel")}
                onClick={() => void cancelDeploy(job.id)}
              >
                <X className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            ) : (
              <button
                type="button"
                className={iconButton}
                title={t("deploy.jobs.remove")}
                aria-label={t("deploy.jobs.remove")}
                onClick={() => clearJob(job.id)}
              >
                <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}
