import { AlertTriangle, Bot, User } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/cn";
import { useUiStore } from "@/stores/ui-store";
import { Markdown } from "./markdown";
import { ToolPanel } from "./tool-panel";
import type { ChatMessage, ContentBlock, TurnError } from "./types";
import { UsageLine } from "./usage-line";

function Avatar({ role }: { role: "user" | "assistant" }) {
  const Icon = role === "user" ? User : Bot;
  return (
    <div
      className={cn(
        "flex h-7 w-7 shrink-0 items-center justify-center rounded-full",
        role === "user" ? "bg-primary text-primary-foreground" : "bg-muted text-foreground",
      )}
      aria-hidden
    >
      <Icon className="h-4 w-4" />
    </div>
  );
}

export const Cursor = () => <span className="chat-cursor ms-0.5" data-slot="typing-cursor" aria-hidden />;

export function Blocks({ blocks, streaming }: { blocks: ContentBlock[]; streaming: boolean }) {
  const { t } = useTranslation();
  return (
    <>
      {blocks.map((b, i) => {
        const last = streaming && i === blocks.length - 1;
        if (b.type === "text") {
          return (
            <div key={i}>
              <Markdown text={b.text} />
              {last && <Cursor />}
            </div>
          );
        }
        if (b.type === "tool_use") {
          return <ToolPanel key={i} title={b.toolName || t("chat.tool")} iconName={b.toolName} input={b.toolInput} />;
        }
        return <ToolPanel key={i} title={t("chat.result")} iconName="Result" result={b.toolResult} />;
      })}
    </>
  );
}

/** A failed turn: what went wrong and what the user can do about it. */
function ErrorNotice({ error }: { error: TurnError }) {
  const { t } = useTranslation();
  const setViewMode = useUiStore((s) => s.setViewMode);
  return (
    <div role="alert" className="mt-1 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm" data-slot="turn-error">
      <div className="flex items-start gap-2">
        <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0 text-destructive" aria-hidden />
        <div className="min-w-0 space-y-1">
          <p className="font-medium">{t(`chat.error.${error.kind}`, { code: error.text })}</p>
          {error.kind !== "exit" && error.text && <p className="whitespace-pre-wrap break-words font-mono text-xs">{error.text}</p>}
          <p className="text-muted-foreground">{t(`chat.error.${error.kind}Hint`)}</p>
          {error.kind === "auth" && (
            <button type="button" className="text-sm font-medium underline underline-offset-2" onClick={() => setViewMode("terminal")}>
              {t("chat.error.openTerminal")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

/** One committed message: avatar and bubble, the user's mirrored to the other side. */
export const MessageRow = memo(function MessageRow({ message, streaming = false }: { message: ChatMessage; streaming?: boolean }) {
  const isUser = message.role === "user";
  const hasBody = isUser || streaming || message.blocks.length > 0 || message.content !== "";
  return (
    <div
      className={cn("flex gap-2.5", isUser && "flex-row-reverse")}
      data-slot="message-row"
      data-role={message.role}
      data-streaming={streaming || undefined}
    >
      <Avatar role={message.role} />
      <div className={cn("flex min-w-0 max-w-[85%] flex-col", isUser && "items-end")}>
        {hasBody && (
          <div
            className={cn(
              "min-w-0 max-w-full rounded-lg px-3 py-2 text-sm",
              isUser ? "bg-primary whitespace-pre-wrap break-words text-primary-foreground" : "bg-muted text-foreground",
            )}
            data-slot="bubble"
          >
            {isUser ? (
              message.content
            ) : message.blocks.length > 0 ? (
              <Blocks blocks={message.blocks} streaming={streaming} />
            ) : streaming ? (
              <Cursor />
            ) : (
              <Markdown text={message.content} />
            )}
          </div>
        )}
        {message.sendError && (
          <p role="alert" className="mt-1 max-w-full text-xs text-destructive" data-slot="send-error">
            {message.sendError}
          </p>
        )}
        {message.error && <ErrorNotice error={message.error} />}
        {message.usage && <UsageLine usage={message.usage} />}
      </div>
    </div>
  );
});
