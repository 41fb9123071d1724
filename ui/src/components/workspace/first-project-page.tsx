import { ArrowLeft } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Trans, useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { AGENTS, agentInfo } from "@/lib/agents";
import type { AgentTemplate } from "@/lib/types";
import { LargeAgentCard } from "./agent-card";
import { createAndStart, creationError } from "./create-project";

/** Shown while the user has no project: pick an agent, then name the project. */
export function FirstProjectPage() {
  const { t } = useTranslation();
  const [agent, setAgent] = useState<AgentTemplate | null>(null);
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || !agent || busy) return;
    setBusy(true);
    setError(null);
    try {
      // On success the layout swaps this page for the panels as soon as the store holds the project.
      await createAndStart(trimmed, agent);
    } catch (err) {
      setError(creationError(err, t("newProject.failed")));
      setBusy(false);
    }
  };

  return (
    <div className="flex h-full w-full items-center justify-center overflow-auto p-6" data-slot="first-project-page">
      <div className="w-full max-w-[672px]">
        {agent === null ? (
          <div data-step="agent">
            <h1 className="text-center text-2xl font-semibold">{t("firstProject.title")}</h1>
            <p className="mt-2 text-center text-sm text-muted-foreground">{t("firstProject.subtitle")}</p>
            <div className="mt-8 grid grid-cols-3 gap-4">
              {AGENTS.map((a) => (
                <LargeAgentCard key={a.key} agent={a} onSelect={() => setAgent(a.key)} />
              ))}
            </div>
          </div>
        ) : (
          <form data-step="name" onSubmit={(e) => void submit(e)} className="mx-auto flex max-w-md flex-col gap-4">
            <button
              type="button"
              onClick={() => {
                setAgent(null);
                setError(null);
              }}
              className="inline-flex w-fit items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
            >
              <ArrowLeft className="h-4 w-4" aria-hidden="true" />
              {t("firstProject.back")}
            </button>
            <h1 className="text-2xl font-semibold">{t("firstProject.nameTitle")}</h1>
            <p className="text-sm text-muted-foreground">
              <Trans
                i18nKey="firstProject.buildingWith"
                values={{ agent: agentInfo(agent).label }}
                components={{ agent: <span className="font-medium text-foreground" /> }}
              />
            </p>
            <input
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
              placeholder={t("firstProject.namePlaceholder")}
              aria-label={t("firstProject.namePlaceholder")}
              className="h-10 w-full rounded-md border border-input bg-background px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
            {error && (
              <p role="alert" className="text-sm text-destructive">
                {error}
              </p>
            )}
            <Button type="submit" variant="brand" className="w-full" disabled={!name.trim() || busy}>
              {busy && <Spinner />}
              {busy ? t("newProject.creating") : t("firstProject.create")}
            </Button>
          </form>
        )}
      </div>
    </div>
  );
}
