import { ChevronRight, FileText, Search, SquareTerminal, Wrench, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/cn";

const ICONS: Record<string, LucideIcon> = {
  Read: FileText,
  Write: FileText,
  Edit: FileText,
  Bash: SquareTerminal,
  Grep: Search,
  Glob: Search,
};

/** The icon of a tool panel by tool name; any other tool, and results, get a wrench. */
export function toolIcon(name: string): LucideIcon {
  return Object.hasOwn(ICONS, name) ? ICONS[name] : Wrench;
}

/** A tool call or result: closed at first, its header toggles the body. */
export function ToolPanel({ title, iconName, input, result }: { title: string; iconName: string; input?: string; result?: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const Icon = toolIcon(iconName);
  return (
    <div className="my-1.5 rounded-md border border-border bg-background/60 text-foreground" data-slot="tool-panel">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-1.5 px-2 py-1.5 text-start text-xs hover:bg-accent/60"
      >
        <ChevronRight className={cn("h-3.5 w-3.5 shrink-0 transition-transform rtl:-scale-x-100", open && "rotate-90")} />
        <Icon className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden />
        <span className="truncate font-medium">{title}</span>
      </button>
      {open && (
        <div className="space-y-2 border-t border-border px-2 py-2">
          {input !== undefined && (
            <div>
              <div className="mb-1 text-[11px] text-muted-foreground">{t("chat.input")}</div>
              <pre className="whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-xs">{input}</pre>
            </div>
          )}
          {result !== undefined && (
            <div>
              <div className="mb-1 text-[11px] text-muted-foreground">{t("chat.result")}</div>
              <pre className="max-h-[240px] overflow-y-auto whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-xs">
                {result}
              </pre>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
