import { useTranslation } from "react-i18next";
import type { AgentInfo } from "@/lib/agents";
import { cn } from "@/lib/cn";
import { AgentIcon } from "./agent-icons";

/** A small agent card of the New Project dialog: icon, label and description. */
export function AgentCard({ agent, selected, onSelect }: { agent: AgentInfo; selected: boolean; onSelect: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      onClick={onSelect}
      data-agent={agent.key}
      className={cn(
        "flex items-start gap-3 rounded-lg border p-3 text-left transition-colors hover:bg-accent",
        selected ? "border-primary bg-accent" : "border-border",
      )}
    >
      <AgentIcon agent={agent.key} className="mt-0.5 h-5 w-5 shrink-0" />
      <span className="min-w-0">
        <span className="block text-sm font-medium">{agent.label}</span>
        <span className="block text-xs text-muted-foreground">{t(agent.descriptionKey)}</span>
      </span>
    </button>
  );
}

/** A large agent card of the first-project page: icon in a box, label, description and tip. */
export function LargeAgentCard({ agent, onSelect }: { agent: AgentInfo; onSelect: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      onClick={onSelect}
      data-agent={agent.key}
      className="flex flex-col items-center gap-3 rounded-xl border border-border bg-card p-5 text-center transition-colors hover:border-brand hover:bg-accent"
    >
      <span className="flex h-12 w-12 items-center justify-center rounded-lg bg-muted">
        <AgentIcon agent={agent.key} className="h-6 w-6" />
      </span>
      <span className="text-base font-semibold">{agent.label}</span>
      <span className="text-sm text-muted-foreground">{t(agent.descriptionKey)}</span>
      <span className="text-[11px] leading-snug text-muted-foreground">{t(agent.tipKey)}</span>
    </button>
  );
}
