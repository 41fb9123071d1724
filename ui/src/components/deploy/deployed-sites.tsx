import { Globe, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "@/components/ui/spinner";
import { siteHost, siteUrl, type DeployMode } from "@/lib/deploy/domains";
import { openerApi } from "@/lib/ipc/plugins";
import { logger } from "@/lib/logger";
import { useProjectStore } from "@/stores/project-store";
import { removeDeployedSite } from "./deploy-actions";

/** Every project's deployed site, with a link to it and a button that takes it down. */
export function DeployedSites({ mode }: { mode: DeployMode }) {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const [removingId, setRemovingId] = useState<string | null>(null);
  const deployed = projects.filter((p) => p.deployed_slug);
  if (deployed.length === 0) return null;

  const remove = async (projectId: string, name: string) => {
    setRemovingId(projectId);
    try {
      await removeDeployedSite(projectId, name, mode, t);
    } finally {
      setRemovingId(null);
    }
  };

  return (
    <div className="mt-3 border-t pt-3" data-testid="deployed-sites">
      <p className="mb-1.5 text-xs font-medium text-muted-foreground">{t("deploy.deployedSites")}</p>
      <ul className="space-y-1">
        {deployed.map((p) => {
          const name = p.deployed_slug!;
          const host = siteHost(name, mode);
          const busy = removingId === p.id;
          return (
            <li key={p.id} className="flex items-center gap-2 text-xs">
              <Globe className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
              <a
                href={siteUrl(name, mode)}
                target="_blank"
                rel="noopener noreferrer"
                onClick={(e) => {
                  // The desktop shell opens it in the default browser rather than inside the app.
                  e.preventDefault();
                  openerApi.openUrl(siteUrl(name, mode)).catch((err) => logger.warn("Opening the site failed", { error: String(err) }));
                }}
                title={`${host} — ${p.name}`}
                className="min-w-0 flex-1 truncate hover:underline"
                dir="ltr"
              >
                {host}
              </a>
              <button
                type="button"
                className="inline-flex h-6 w-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-destructive disabled:opacity-50"
                title={t("deploy.removeSite", { host })}
                aria-label={t("deploy.removeSite", { host })}
                disabled={busy}
                onClick={() => void remove(p.id, name)}
              >
                {busy ? <Spinner className="h-3.5 w-3.5" /> : <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
