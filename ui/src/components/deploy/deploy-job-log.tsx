import { ArrowLeft } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useDeployStore } from "@/stores/deploy-store";

const EMPTY: string[] = [];
/** How near the end (in pixels) still counts as reading the newest lines. */
const FOLLOW_SLACK_PX = 16;

/**
 * One job's output, newest at the bottom. It follows new lines while the reader is at the end and
 * stays put once they scroll up to read. Lines are shown as the backend sent them; the backend never
 * puts tokens into them.
 */
export function DeployJobLog({ jobId, onBack }: { jobId: string; onBack: () => void }) {
  const { t } = useTranslation();
  const logs = useDeployStore((s) => s.jobs.find((j) => j.id === jobId)?.logs ?? EMPTY);
  const slug = useDeployStore((s) => s.jobs.find((j) => j.id === jobId)?.slug ?? "");
  const error = useDeployStore((s) => s.jobs.find((j) => j.id === jobId)?.error);
  const panel = useRef<HTMLPreElement>(null);
  const following = useRef(true);

  useLayoutEffect(() => {
    const el = panel.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, [logs]);

  return (
    <div>
      <div className="mb-2 flex items-center gap-2">
        <button
          type="button"
          className="inline-flex h-6 w-6 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground"
          title={t("deploy.jobs.back")}
          aria-label={t("deploy.jobs.back")}
          onClick={onBack}
        >
          <ArrowLeft className="h-4 w-4 rtl:rotate-180" aria-hidden="true" />
        </button>
        <h4 className="min-w-0 flex-1 truncate text-sm font-semibold" dir="ltr">
          {slug}
        </h4>
      </div>
      <pre
        ref={panel}
        role="log"
        aria-label={t("deploy.jobs.logLabel", { name: slug })}
        dir="ltr"
        tabIndex={0}
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX;
        }}
        className="h-[288px] overflow-auto whitespace-pre-wrap break-all rounded-md bg-terminal p-2 font-mono text-[11px] leading-4 text-slate-100"
        data-testid="deploy-job-log"
      >
        {logs.length === 0 ? <span className="text-slate-400">{t("deploy.jobs.noLog")}</span> : logs.join("\n")}
      </pre>
      {error && <p className="mt-2 text-xs text-destructive">{error}</p>}
    </div>
  );
}
