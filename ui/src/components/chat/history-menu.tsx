import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { History, Plus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, errorText } from "@/lib/commands";
import type { ChatSessionSummary } from "@/lib/types";
import { formatUsd } from "./budget";

type Listing = { state: "loading" } | { state: "ready"; sessions: ChatSessionSummary[] } | { state: "failed"; reason: string };

/** The project's earlier chats, newest first; choosing one reopens it. */
export function HistoryMenu({
  projectId,
  activeSessionId,
  disabled,
  onOpen,
  onNew,
}: {
  projectId: string;
  activeSessionId: string | null;
  disabled: boolean;
  onOpen: (s: ChatSessionSummary) => void;
  onNew: () => void;
}) {
  const { t, i18n } = useTranslation();
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const load = async () => {
    setListing({ state: "loading" });
    try {
      const r = await commands.listChatSessions(projectId);
      setListing(r.status === "ok" ? { state: "ready", sessions: r.data } : { state: "failed", reason: errorText(r.error) });
    } catch (e) {
      setListing({ state: "failed", reason: e instanceof Error ? e.message : String(e) });
    }
  };
  const when = (iso: string) => {
    const d = new Date(iso);
    return Number.isNaN(d.getTime()) ? "" : d.toLocaleString(i18n.language, { dateStyle: "medium", timeStyle: "short" });
  };
  const label = t("chat.history");
  return (
    <DropdownMenu.Root onOpenChange={(open) => open && void load()}>
      <DropdownMenu.Trigger
        disabled={disabled}
        title={label}
        aria-label={label}
        className="flex h-7 w-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground disabled:opacity-50"
      >
        <History className="h-4 w-4" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          className="z-50 max-h-[60vh] w-80 overflow-y-auto rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md"
        >
          <DropdownMenu.Item
            onSelect={onNew}
            className="flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent"
          >
            <Plus className="h-4 w-4" aria-hidden />
            {t("chat.history.new")}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="my-1 h-px bg-border" />
          {listing.state === "loading" && <div className="px-2 py-1.5 text-sm text-muted-foreground">{t("chat.history.loading")}</div>}
          {listing.state === "failed" && (
            <div className="px-2 py-1.5 text-sm text-destructive">{t("chat.history.failed", { reason: listing.reason })}</div>
          )}
          {listing.state === "ready" && listing.sessions.length === 0 && (
            <div className="px-2 py-1.5 text-sm text-muted-foreground">{t("chat.history.empty")}</div>
          )}
          {listing.state === "ready" &&
            listing.sessions.map((s) => (
              <DropdownMenu.Item
                key={s.id}
                onSelect={() => onOpen(s)}
                data-current={s.id === activeSessionId || undefined}
                className="flex cursor-default flex-col items-start gap-0.5 rounded-sm px-2 py-1.5 text-sm outline-none data-[current]:bg-accent/50 data-[highlighted]:bg-accent"
              >
                <span className="w-full truncate font-medium">{s.title || t("chat.history.untitled")}</span>
                <span className="text-xs text-muted-foreground">
                  {when(s.last_used_at)}
                  {s.total_cost_usd > 0 ? ` · ${formatUsd(s.total_cost_usd)}` : ""}
                </span>
              </DropdownMenu.Item>
            ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
