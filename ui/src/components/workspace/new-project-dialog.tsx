import * as Dialog from "@radix-ui/react-dialog";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { AGENTS, DEFAULT_AGENT } from "@/lib/agents";
import { focusAgentTerminal } from "@/lib/terminal/focus";
import type { AgentTemplate } from "@/lib/types";
import { AgentCard } from "./agent-card";
import { createAndStart, creationError } from "./create-project";

export function NewProjectDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState("");
  const [agent, setAgent] = useState<AgentTemplate>(DEFAULT_AGENT);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    setBusy(true);
    setError(null);
    try {
      await createAndStart(trimmed, agent);
      setName("");
      setAgent(DEFAULT_AGENT);
      onOpenChange(false);
    } catch (err) {
      setError(creationError(err, t("newProject.failed")));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          className="fixed left-1/2 top-1/2 z-50 w-full max-w-md -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-background p-6 shadow-lg"
          aria-describedby={undefined}
          onCloseAutoFocus={(e) => {
            if (focusAgentTerminal()) e.preventDefault();
          }}
        >
          <Dialog.Title className="text-lg font-semibold">{t("newProject.title")}</Dialog.Title>
          <form onSubmit={(e) => void submit(e)} className="mt-4 flex flex-col gap-4">
            <input
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
              placeholder={t("newProject.namePlaceholder")}
              aria-label={t("newProject.namePlaceholder")}
              className="h-10 w-full rounded-md border border-input bg-background px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
            <div>
              <div className="mb-2 text-sm font-medium" id="new-project-agent">
                {t("newProject.agentCaption")}
              </div>
              <div role="radiogroup" aria-labelledby="new-project-agent" className="grid grid-cols-2 gap-2">
                {AGENTS.map((a) => (
                  <AgentCard key={a.key} agent={a} selected={a.key === agent} onSelect={() => setAgent(a.key)} />
                ))}
              </div>
            </div>
            {error && (
              <p role="alert" className="text-sm text-destructive">
                {error}
              </p>
            )}
            <div className="flex justify-end gap-2">
              <Dialog.Close asChild>
                <Button variant="outline" size="sm">
                  {t("newProject.cancel")}
                </Button>
              </Dialog.Close>
              <Button type="submit" size="sm" disabled={!name.trim() || busy}>
                {busy && <Spinner />}
                {busy ? t("newProject.creating") : t("newProject.create")}
              </Button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
