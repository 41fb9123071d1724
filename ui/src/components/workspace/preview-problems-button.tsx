import * as Popover from "@radix-ui/react-popover";
import { Bug, Send } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { cn } from "@/lib/cn";
import { problemPlace, problemReport } from "@/lib/preview/problem-report";
import type { PreviewProblem, Project } from "@/lib/types";
import { useAgentInboxStore } from "@/stores/agent-inbox-store";
import { usePreviewProblemsStore } from "@/stores/preview-problems-store";
import { useProjectStore } from "@/stores/project-store";

const NONE: PreviewProblem[] = [];

/** The problems badge of a preview's toolbar and the panel listing them, with "Send to agent". */
export function PreviewProblemsButton({ project }: { project: Project }) {
  const { t } = useTranslation();
  const problems = usePreviewProblemsStore((s) => s.byProject[project.id]?.problems ?? NONE);
  const [open, setOpen] = useState(false);
  const count = problems.length;
  const label = t("problems.button", { count });

  const send = () => {
    const entry = usePreviewProblemsStore.getState().byProject[project.id];
    if (!entry || entry.problems.length === 0) return;
    const text = problemReport(entry.problems, entry.logTail, {
      intro: t("problems.reportIntro"),
      more: (n) => t("problems.reportMore", { count: n }),
      logHeading: t("problems.reportLog"),
    });
    const store = useProjectStore.getState();
    if (store.activeProjectId !== project.id) store.setActiveProject(project.id);
    useAgentInboxStore.getState().post(project.id, text);
    setOpen(false);
    toast.success(t("problems.sent"), { id: "problems-sent" });
  };

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          title={label}
          aria-label={label}
          data-testid="problems-button"
          className={cn(
            "relative inline-flex h-7 items-center gap-1 rounded-md px-1.5 text-xs hover:bg-accent",
            count > 0 ? "text-destructive" : "text-muted-foreground hover:text-foreground",
          )}
        >
          <Bug className="h-4 w-4" aria-hidden />
          {count > 0 && (
            <span data-testid="problems-badge" className="min-w-4 rounded-full bg-destructive px-1 text-[10px] font-semibold leading-4 text-white tabular-nums">
              {count > 99 ? "99+" : count}
            </span>
          )}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={6}
          className="z-50 flex max-h-[420px] w-[380px] flex-col rounded-lg border bg-popover text-popover-foreground shadow-lg"
          data-testid="problems-panel"
          aria-label={t("problems.title")}
        >
          <div className="flex items-center gap-2 border-b px-3 py-2">
            <span className="text-sm font-medium">{t("problems.title")}</span>
            <button
              type="button"
              className="ms-auto rounded px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50"
              disabled={count === 0}
              onClick={() => usePreviewProblemsStore.getState().clear(project.id)}
            >
              {t("problems.clear")}
            </button>
            <button
              type="button"
              className="inline-flex items-center gap-1 rounded-md bg-primary px-2 py-1 text-xs font-medium text-primary-foreground hover:bg-primary/90 disabled:opacity-50"
              disabled={count === 0}
              onClick={send}
            >
              <Send className="h-3 w-3" aria-hidden />
              {t("problems.send")}
            </button>
          </div>
          {count === 0 ? (
            <p className="px-3 py-6 text-center text-xs text-muted-foreground">{t("problems.none")}</p>
          ) : (
            <ul className="min-h-0 flex-1 divide-y overflow-auto">
              {problems.map((p) => {
                const place = problemPlace(p);
                return (
                  <li key={`${p.kind}-${p.offset}-${p.message}`} className="px-3 py-2 text-xs" data-testid="problem-row">
                    <div className="flex items-center gap-2">
                      <span className="rounded bg-destructive/10 px-1 py-px text-[10px] font-medium uppercase text-destructive">{t(`problems.kind.${p.kind}`)}</span>
                      {place && <span className="truncate font-mono text-muted-foreground">{place}</span>}
                    </div>
                    <p className="mt-1 whitespace-pre-wrap break-words font-mono">{p.message}</p>
                  </li>
                );
              })}
            </ul>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
