import * as Popover from "@radix-ui/react-popover";
import { Check, ExternalLink, Globe, Rocket } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "@/components/ui/spinner";
import { useDeployMode } from "@/hooks/use-deploy-mode";
import { cn } from "@/lib/cn";
import { domainFor, siteHost } from "@/lib/deploy/domains";
import { MAX_DEPLOY_NAME, normaliseDeployName, showsNameHint } from "@/lib/deploy/name";
import type { Project } from "@/lib/types";
import { useDeployStore } from "@/stores/deploy-store";
import { startDeploy } from "./deploy-actions";
import { DeployPopoverContent } from "./deploy-popover";
import { DeployedSites } from "./deployed-sites";

const deployButton =
  "inline-flex items-center justify-center gap-1.5 rounded-md bg-deploy font-medium text-white transition-colors hover:bg-deploy-hover disabled:pointer-events-none disabled:opacity-60";

/** The deploy button and its popover in the preview toolbar, for the active project. */
export function DeployControl({ project }: { project: Project }) {
  const { t } = useTranslation();
  const mode = useDeployMode();
  const running = useDeployStore((s) => s.jobs.some((j) => j.projectId === project.id && j.status === "Running"));
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState("");

  const domain = domainFor(mode);
  const deployedName = project.deployed_slug || null;
  const name = deployedName ?? normaliseDeployName(typed, project.slug);

  const deploy = async () => {
    if (!name || running) return;
    if (await startDeploy(project.id, name, mode, t)) {
      setOpen(false);
      setTyped("");
    }
  };

  const heading = mode === "managed" ? t("deploy.deployTo", { target: domain }) : t("deploy.deployToFly");
  const busyLabel = (
    <>
      <Spinner className="h-3.5 w-3.5" />
      {t("deploy.deploying")}
    </>
  );

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className={cn(deployButton, "h-7 px-2.5 text-xs")} title={heading} disabled={running} data-testid="deploy-button">
          {running ? (
            busyLabel
          ) : (
            <>
              <Rocket className="h-3.5 w-3.5" aria-hidden="true" />
              {t("deploy.deploy")}
            </>
          )}
        </button>
      </Popover.Trigger>
      <DeployPopoverContent label={heading} testId="deploy-popover">
        <div className="space-y-1">
          <h4 className="flex items-center gap-1.5 text-sm font-semibold">
            {heading}
            {mode === "own-account" && <ExternalLink className="h-3.5 w-3.5 text-muted-foreground" aria-hidden="true" />}
          </h4>
          <p className="text-xs text-muted-foreground">
            {deployedName
              ? t("deploy.currentTarget", { host: siteHost(deployedName, mode) })
              : mode === "managed"
                ? t("deploy.chooseSubdomain")
                : t("deploy.chooseAppName")}
          </p>
        </div>
        <div className="mt-3 space-y-2">
          {deployedName ? (
            <button type="button" className={cn(deployButton, "h-8 w-full px-3 text-sm")} disabled={running} onClick={() => void deploy()}>
              {running ? (
                busyLabel
              ) : (
                <>
                  <Rocket className="h-4 w-4" aria-hidden="true" />
                  {t("deploy.deployTo", { target: siteHost(deployedName, mode) })}
                </>
              )}
            </button>
          ) : (
            <>
              <div className="flex items-center rounded-md border border-input bg-background focus-within:ring-2 focus-within:ring-ring">
                <input
                  autoFocus
                  value={typed}
                  onChange={(e) => setTyped(e.target.value.slice(0, MAX_DEPLOY_NAME))}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && name) {
                      e.preventDefault();
                      void deploy();
                    }
                  }}
                  maxLength={MAX_DEPLOY_NAME}
                  placeholder={project.slug || (mode === "managed" ? "mysite" : "my-app")}
                  autoComplete="off"
                  spellCheck={false}
                  aria-label={t("deploy.nameLabel")}
                  className="h-8 min-w-0 flex-1 bg-transparent px-2 text-sm outline-none"
                />
                <span className="shrink-0 pe-2 text-xs text-muted-foreground" dir="ltr">
                  .{domain}
                </span>
              </div>
              {showsNameHint(typed, project.slug) && (
                <p className="flex items-center gap-1 text-xs text-muted-foreground" data-testid="deploy-name-hint">
                  <Globe className="h-3 w-3 shrink-0" aria-hidden="true" />
                  <span className="truncate" dir="ltr">
                    {siteHost(name, mode)}
                  </span>
                </p>
              )}
              <button type="button" className={cn(deployButton, "h-8 w-full px-3 text-sm")} disabled={!name || running} onClick={() => void deploy()}>
                <Check className="h-4 w-4" aria-hidden="true" />
                {t("deploy.deployTo", { target: siteHost(name || "...", mode) })}
              </button>
            </>
          )}
        </div>
        <DeployedSites mode={mode} />
      </DeployPopoverContent>
    </Popover.Root>
  );
}
