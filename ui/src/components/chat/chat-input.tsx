import { SendHorizontal, Square } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/cn";
import { useChatStore } from "@/stores/chat-store";

const MAX_HEIGHT_PX = 200;

/** The message box: Enter sends, Shift+Enter breaks the line, Escape stops a running turn. */
export function ChatInput({ onSend, onAbort }: { onSend: (text: string) => void; onAbort: () => void }) {
  const { t } = useTranslation();
  const isStreaming = useChatStore((s) => s.isStreaming);
  const hasSession = useChatStore((s) => s.activeSessionId !== null);
  const [text, setText] = useState("");
  const box = useRef<HTMLTextAreaElement>(null);

  const fit = () => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT_PX)}px`;
  };

  const send = () => {
    if (isStreaming) return;
    const trimmed = text.trim();
    if (!trimmed) return;
    onSend(trimmed);
    setText("");
    if (box.current) box.current.style.height = "auto";
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    } else if (e.key === "Escape" && isStreaming) {
      e.preventDefault();
      onAbort();
    }
  };

  const label = isStreaming ? t("chat.stop") : t("chat.send");
  return (
    <div className="flex items-end gap-2 border-t border-border p-3" data-slot="chat-input">
      <textarea
        ref={box}
        rows={1}
        value={text}
        disabled={!hasSession}
        placeholder={t("chat.placeholder")}
        aria-label={t("chat.placeholder")}
        onChange={(e) => {
          setText(e.target.value);
          fit();
        }}
        onKeyDown={onKeyDown}
        className="max-h-[200px] min-h-9 flex-1 resize-none rounded-md border border-input bg-background px-3 py-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
      />
      <button
        type="button"
        title={label}
        aria-label={label}
        disabled={!hasSession}
        onClick={isStreaming ? onAbort : send}
        className={cn(
          "flex h-9 w-9 shrink-0 items-center justify-center rounded-md transition-colors disabled:opacity-50",
          isStreaming ? "bg-destructive text-white hover:bg-destructive/90" : "bg-primary text-primary-foreground hover:bg-primary/90",
        )}
      >
        {isStreaming ? <Square className="h-4 w-4" /> : <SendHorizontal className="h-4 w-4 rtl:-scale-x-100" />}
      </button>
    </div>
  );
}
