import { MessagesSquare } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAgentInbox } from "@/hooks/use-agent-inbox";
import { usePreferences } from "@/hooks/use-preferences";
import { commands, errorText } from "@/lib/commands";
import type { ChatSessionSummary, Project } from "@/lib/types";
import { useChatStore } from "@/stores/chat-store";
import { budgetFrom, formatUsd, hasCost, sessionCost } from "./budget";
import { ChatController } from "./chat-controller";
import { ChatInput } from "./chat-input";
import { replayHistory } from "./history";
import { HistoryMenu } from "./history-menu";
import { MessageList } from "./message-list";
import type { ChatMessage } from "./types";

const NO_MESSAGES: ChatMessage[] = [];

function SessionTotal() {
  const { t } = useTranslation();
  const messages = useChatStore((s) => (s.activeSessionId ? (s.sessions[s.activeSessionId]?.messages ?? NO_MESSAGES) : NO_MESSAGES));
  if (!hasCost(messages)) return null;
  return (
    <span className="text-xs text-muted-foreground tabular-nums" data-slot="session-total">
      {t("chat.sessionTotal", { cost: formatUsd(sessionCost(messages)) })}
    </span>
  );
}

/** The chat mode of the agent panel for one project; mounted afresh whenever the project changes. */
export function ChatView({ project }: { project: Project }) {
  const { t } = useTranslation();
  const { data: preferences } = usePreferences();
  const budget = budgetFrom(preferences?.chat_session_budget_usd);
  const budgetRef = useRef(budget);
  budgetRef.current = budget;
  const activeSessionId = useChatStore((s) => s.activeSessionId);
  const isStreaming = useChatStore((s) => s.isStreaming);
  const [notice, setNotice] = useState<string | null>(null);
  const controller = useRef<ChatController | null>(null);

  // Every visit starts an empty session; one of the project's earlier ones can be reopened from the menu.
  useEffect(() => {
    const c = new ChatController(project.id, () => budgetRef.current);
    controller.current = c;
    useChatStore.getState().createSession(project.path);
    setNotice(null);
    return () => {
      c.dispose();
      if (controller.current === c) controller.current = null;
    };
  }, [project.id, project.path]);

  const send = useCallback(async (text: string) => {
    const outcome = await controller.current?.sendMessage(text);
    setNotice(outcome?.status === "refused" ? outcome.reason : null);
  }, []);
  const abort = useCallback(() => controller.current?.abort(), []);
  // "Send to agent" from the preview: the report becomes the next turn.
  useAgentInbox(project.id, !isStreaming, (text) => void send(text));

  const startNew = () => {
    useChatStore.getState().createSession(project.path);
    setNotice(null);
  };
  const reopen = async (summary: ChatSessionSummary) => {
    setNotice(null);
    try {
      const r = await commands.loadChatSession(project.id, summary.id);
      if (r.status === "error") {
        setNotice(t("chat.history.openFailed", { reason: errorText(r.error) }));
        return;
      }
      const createdAt = Date.parse(r.data.session.created_at);
      useChatStore.getState().restoreSession(summary.id, {
        messages: replayHistory(r.data.entries),
        workingDir: project.path,
        createdAt: Number.isNaN(createdAt) ? Date.now() : createdAt,
      });
    } catch (e) {
      setNotice(t("chat.history.openFailed", { reason: e instanceof Error ? e.message : String(e) }));
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col bg-background" data-slot="chat-view" data-project={project.id}>
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">
        <MessagesSquare className="h-4 w-4 text-muted-foreground" aria-hidden />
        <span className="text-sm font-medium">{t("chat.title")}</span>
        <div className="ms-auto flex items-center gap-2">
          <SessionTotal />
          {budget !== null && (
            <span className="text-xs text-muted-foreground" data-slot="session-budget">
              {t("chat.budget.of", { budget: formatUsd(budget) })}
            </span>
          )}
          <HistoryMenu
            projectId={project.id}
            activeSessionId={activeSessionId}
            disabled={isStreaming}
            onOpen={(s) => void reopen(s)}
            onNew={startNew}
          />
        </div>
      </div>
      <MessageList />
      {notice && (
        <p role="alert" className="border-t border-border bg-destructive/10 px-3 py-2 text-xs text-destructive" data-slot="chat-notice">
          {notice}
        </p>
      )}
      <ChatInput onSend={(text) => void send(text)} onAbort={abort} />
    </div>
  );
}
