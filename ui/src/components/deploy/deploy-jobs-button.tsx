import * as Popover from "@radix-ui/react-popover";
import { ChevronDown } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useDeployStore } from "@/stores/deploy-store";
import { DeployJobList } from "./deploy-job-list";
import { DeployPopoverContent } from "./deploy-popover";
import { DeployJobLog } from "./deploy-job-log";

/** The deploy-jobs button and popover in the preview toolbar; shown while any job is held. */
export function DeployJobsButton() {
  const { t } = useTranslation();
  const hasJobs = useDeployStore((s) => s.jobs.length > 0);
  const anyRunning = useDeployStore((s) => s.jobs.some((j) => j.status === "Running"));
  const [open, setOpen] = useState(false);
  const [logJobId, setLogJobId] = useState<string | null>(null);
  if (!hasJobs) return null;

  return (
    <Popover.Root
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (!o) setLogJobId(null);
      }}
    >
      <Popover.Trigger asChild>
        <button
          type="button"
          className="relative inline-flex h-7 items-center justify-center rounded-md bg-deploy px-1.5 text-white transition-colors hover:bg-deploy-hover"
          title={t("deploy.jobs.button")}
          aria-label={t("deploy.jobs.button")}
          data-testid="deploy-jobs-button"
        >
          <ChevronDown className="h-4 w-4" aria-hidden="true" />
          {anyRunning && (
            <span className="absolute -end-0.5 -top-0.5 h-2 w-2 rounded-full border border-background bg-green-500" data-testid="deploy-jobs-running-dot" />
          )}
        </button>
      </Popover.Trigger>
      <DeployPopoverContent label={t("deploy.jobs.title")} testId="deploy-jobs-popover">
        {logJobId ? (
          <DeployJobLog jobId={logJobId} onBack={() => setLogJobId(null)} />
        ) : (
          <DeployJobList onShowLog={setLogJobId} />
        )}
      </DeployPopoverContent>
    </Popover.Root>
  );
}
