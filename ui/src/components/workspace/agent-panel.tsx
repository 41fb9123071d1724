import { useTranslation } from "react-i18next";
import { ChatView } from "@/components/chat/chat-view";
import { cn } from "@/lib/cn";
import { useProjectStore } from "@/stores/project-store";
import { useUiStore, type ViewMode } from "@/stores/ui-store";

/** The agent panel (terminal or chat) of the centre. The agent selector and terminal are still to come. */
export function AgentPanel() {
  const { t } = useTranslation();
  const viewMode = useUiStore((s) => s.viewMode);
  const setViewMode = useUiStore((s) => s.setViewMode);
  const project = useProjectStore((s) => s.projects.find((p) => p.id === s.activeProjectId) ?? null);
  const modes: ViewMode[] = ["terminal", "chat"];
  return (
    <div className="flex h-full flex-col" data-slot="agent-panel">
      <div role="group" aria-label={t("chat.mode.label")} className="flex shrink-0 gap-1 border-b border-border p-1">
        {modes.map((m) => (
          <button
            key={m}
            type="button"
            aria-pressed={viewMode === m}
            onClick={() => setViewMode(m)}
            className={cn("rounded px-2 py-0.5 text-xs", viewMode === m ? "bg-accent font-medium" : "text-muted-foreground hover:bg-accent/60")}
          >
            {t(`chat.mode.${m}`)}
          </button>
        ))}
      </div>
      {viewMode === "chat" && project ? (
        <div className="min-h-0 flex-1">
          <ChatView key={project.id} project={project} />
        </div>
      ) : (
        <div className="min-h-0 flex-1" data-onboarding="terminal" />
      )}
    </div>
  );
}
