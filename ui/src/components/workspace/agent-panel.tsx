import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown, MessageSquare, SquareTerminal } from "lucide-react";
import { lazy, Suspense } from "react";
import { useTranslation } from "react-i18next";
import { AGENTS, agentInfo } from "@/lib/agents";
import { cn } from "@/lib/cn";
import { focusAgentTerminal } from "@/lib/terminal/focus";
import type { AgentTemplate, Project } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";
import { useUiStore, type ViewMode } from "@/stores/ui-store";
import { AgentIcon } from "./agent-icons";
import { CheckpointsButton } from "./checkpoints-dialog";

// The terminal (xterm.js) and the chat (markdown, highlighting) load when a project first shows them,
// not with the first screen.
const AgentTerminal = lazy(() => import("./agent-terminal").then((m) => ({ default: m.AgentTerminal })));
const ChatView = lazy(() => import("@/components/chat/chat-view").then((m) => ({ default: m.ChatView })));

function useActiveProject(): Project | null {
  return useProjectStore((s) => s.projects.find((p) => p.id === s.activeProjectId) ?? null);
}

function AgentSelector({ project }: { project: Project }) {
  const { t } = useTranslation();
  const info = agentInfo(project.template);
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger
        data-onboarding="agent-selector"
        aria-label={`${t("agentPanel.chooseAgent")}: ${info.label}`}
        className="inline-flex h-7 items-center gap-1.5 rounded-md px-2 text-sm font-medium hover:bg-accent"
      >
        <AgentIcon agent={project.template} />
        {info.label}
        <ChevronDown className="h-3.5 w-3.5 opacity-60" aria-hidden="true" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="start"
          sideOffset={4}
          className="z-50 min-w-40 rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
          onCloseAutoFocus={(e) => {
            if (focusAgentTerminal()) e.preventDefault();
          }}
        >
          <DropdownMenu.RadioGroup
            value={project.template}
            onValueChange={(v) => useProjectStore.getState().setProjectTemplate(project.id, v as AgentTemplate)}
          >
            {AGENTS.map((a) => (
              <DropdownMenu.RadioItem
                key={a.key}
                value={a.key}
                className="relative flex cursor-default select-none items-center gap-2 rounded-sm py-1.5 pe-2 ps-7 text-sm outline-none data-[highlighted]:bg-accent"
              >
                <DropdownMenu.ItemIndicator className="absolute start-2 inline-flex">
                  <Check className="h-3.5 w-3.5" />
                </DropdownMenu.ItemIndicator>
                <AgentIcon agent={a.key} />
                {a.label}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function ModeToggle({ mode, label, children }: { mode: ViewMode; label: string; children: React.ReactNode }) {
  const current = useUiStore((s) => s.viewMode);
  const on = current === mode;
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={on}
      onClick={() => useUiStore.getState().setViewMode(mode)}
      className={cn(
        "inline-flex h-7 w-7 items-center justify-center rounded-md",
        on ? "bg-accent text-foreground" : "text-muted-foreground hover:bg-accent hover:text-foreground",
      )}
    >
      {children}
    </button>
  );
}

function AgentBody({ project }: { project: Project }) {
  const mode = useUiStore((s) => s.viewMode);
  if (mode === "chat") return <ChatView project={project} key={project.id} />;
  return (
    <AgentTerminal
      key={`${project.id}:${project.template}`}
      projectId={project.id}
      projectPath={project.path}
      template={project.template}
    />
  );
}

/** The centre panel: the active project's agent, in its terminal or in the chat. */
export function AgentPanel() {
  const { t } = useTranslation();
  const project = useActiveProject();
  if (!project) {
    return (
      <div className="flex h-full items-center justify-center p-6 text-center text-sm text-muted-foreground" data-slot="agent-panel">
        {t("agentPanel.empty")}
      </div>
    );
  }
  return (
    <div className="flex h-full flex-col" data-slot="agent-panel">
      <div className="flex h-9 shrink-0 items-center justify-between border-b px-2">
        <AgentSelector project={project} />
        <div className="flex items-center gap-0.5">
          <CheckpointsButton project={project} key={project.id} />
          <ModeToggle mode="terminal" label={t("agentPanel.terminal")}>
            <SquareTerminal className="h-4 w-4" />
          </ModeToggle>
          <ModeToggle mode="chat" label={t("agentPanel.chat")}>
            <MessageSquare className="h-4 w-4" />
          </ModeToggle>
        </div>
      </div>
      <div className="min-h-0 flex-1" data-onboarding="terminal">
        <Suspense fallback={null}>
          <AgentBody project={project} />
        </Suspense>
      </div>
    </div>
  );
}
