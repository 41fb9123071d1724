import { Bot } from "lucide-react";
import { useDeferredValue, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useChatStore } from "@/stores/chat-store";
import { MessageRow } from "./message-row";
import { isScrolledAway, shouldFollow } from "./scroll";
import type { ChatMessage } from "./types";

const NO_MESSAGES: ChatMessage[] = [];

/** The conversation of the active session, following new messages unless the user scrolled away. */
export function MessageList() {
  const { t } = useTranslation();
  const messages = useChatStore((s) => (s.activeSessionId ? (s.sessions[s.activeSessionId]?.messages ?? NO_MESSAGES) : NO_MESSAGES));
  const isStreaming = useChatStore((s) => s.isStreaming);
  // The growing reply renders at a lower priority than the rest of the page: React renders it in short
  // slices and lets the browser run between them, so a frame of a long reply is not one long task, and a
  // newer frame replaces a render not yet finished instead of queueing behind it.
  const currentBlocks = useDeferredValue(useChatStore((s) => s.currentBlocks));
  const replyId = useChatStore((s) => s.currentReplyId);
  const scroller = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const away = useRef(false);
  const counts = useRef({ messages: 0, blocks: 0 });

  const blockCount = isStreaming ? currentBlocks.length : 0;
  useEffect(() => {
    const next = { messages: messages.length, blocks: blockCount };
    if (shouldFollow(counts.current, next, away.current)) end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
    counts.current = next;
  }, [messages.length, blockCount]);

  const empty = messages.length === 0 && !isStreaming;
  return (
    <div
      ref={scroller}
      className="min-h-0 flex-1 overflow-y-auto"
      onScroll={() => {
        if (scroller.current) away.current = isScrolledAway(scroller.current);
      }}
      data-slot="message-list"
    >
      {empty ? (
        <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
          <Bot className="h-8 w-8" aria-hidden />
          <p>{t("chat.empty")}</p>
        </div>
      ) : (
        <div className="space-y-4 px-4 py-4">
          {/* One list: the streaming reply keeps its row (and everything rendered in it) when committed. */}
          {[
            ...messages.map((m) => <MessageRow key={m.id} message={m} />),
            ...(isStreaming
              ? [<MessageRow key={replyId} message={{ id: replyId, role: "assistant", content: "", blocks: currentBlocks, timestamp: 0 }} streaming />]
              : []),
          ]}
        </div>
      )}
      <div ref={end} data-slot="list-end" />
    </div>
  );
}
