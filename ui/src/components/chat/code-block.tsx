import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState, type ComponentPropsWithoutRef } from "react";
import { useTranslation } from "react-i18next";
import { clipboardApi } from "@/lib/ipc/plugins";

/** How long the check mark replaces the copy icon after a copy. */
export const COPIED_MS = 2000;

/** The text of a code block as it stood between its fences (the renderer adds one line break at its end). */
export function codeText(pre: HTMLElement): string {
  const text = pre.querySelector("code")?.textContent ?? pre.textContent ?? "";
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

/** A fenced code block with a copy button in its corner, shown while the pointer is over the block. */
export function CodeBlock({ children, node: _node, ...rest }: ComponentPropsWithoutRef<"pre"> & { node?: unknown }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLPreElement>(null);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    if (!ref.current) return;
    try {
      await clipboardApi.writeText(codeText(ref.current));
      setCopied(true);
    } catch (e) {
      console.error("[chat] copy failed", e);
    }
  };
  const label = copied ? t("chat.copied") : t("chat.copy");
  return (
    <div className="group/code relative" data-slot="code-block">
      <pre ref={ref} {...rest}>
        {children}
      </pre>
      <button
        type="button"
        onClick={() => void copy()}
        title={label}
        aria-label={label}
        className="absolute top-1.5 right-1.5 rounded-md border border-border bg-background/90 p-1 text-muted-foreground opacity-0 transition-opacity group-hover/code:opacity-100 focus-visible:opacity-100 hover:text-foreground"
      >
        {copied ? <Check className="h-3.5 w-3.5" /> : <Copy className="h-3.5 w-3.5" />}
      </button>
    </div>
  );
}
