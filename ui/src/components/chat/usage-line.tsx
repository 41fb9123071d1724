import { useTranslation } from "react-i18next";
import { formatUsd } from "./budget";
import type { TurnUsage } from "./types";

/** What a turn cost, in small muted type under its reply; only the figures its result line gave. */
export function UsageLine({ usage }: { usage: TurnUsage }) {
  const { t, i18n } = useTranslation();
  const n = (v: number) => v.toLocaleString(i18n.language);
  const parts: string[] = [];
  if (usage.costUsd !== undefined) parts.push(formatUsd(usage.costUsd));
  if (usage.inputTokens !== undefined) parts.push(t("chat.usage.input", { count: usage.inputTokens, value: n(usage.inputTokens) }));
  if (usage.outputTokens !== undefined) parts.push(t("chat.usage.output", { count: usage.outputTokens, value: n(usage.outputTokens) }));
  const cached = (usage.cacheReadTokens ?? 0) + (usage.cacheCreationTokens ?? 0);
  if (usage.cacheReadTokens !== undefined || usage.cacheCreationTokens !== undefined) {
    parts.push(t("chat.usage.cached", { value: n(cached) }));
  }
  if (usage.durationMs !== undefined) parts.push(t("chat.usage.duration", { value: (usage.durationMs / 1000).toFixed(1) }));
  if (parts.length === 0) return null;
  return (
    <div className="mt-1 px-1 text-[11px] text-muted-foreground" data-slot="turn-usage">
      {parts.join(" · ")}
    </div>
  );
}
