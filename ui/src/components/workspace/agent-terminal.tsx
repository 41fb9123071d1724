import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useAgentInbox } from "@/hooks/use-agent-inbox";
import { readPlatform } from "@/hooks/use-platform";
import { agentInfo } from "@/lib/agents";
import { commands } from "@/lib/commands";
import { acknowledge, listen } from "@/lib/ipc";
import { clipboardApi, openerApi } from "@/lib/ipc/plugins";
import { registerTerminalFocus } from "@/lib/terminal/focus";
import { TERMINAL_OPTIONS } from "@/lib/terminal/palette";
import { AgentTerminalSession, type TerminalWidget } from "@/lib/terminal/terminal-session";
import type { AgentTemplate } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";

function widgetOf(term: Terminal, fit: FitAddon): TerminalWidget {
  return {
    get rows() {
      return term.rows;
    },
    get cols() {
      return term.cols;
    },
    write: (data, done) => term.write(data, done),
    focus: () => term.focus(),
    fit: () => {
      // A hidden container (collapsed panel) has no size to fit to.
      try {
        fit.fit();
      } catch {
        /* not laid out yet */
      }
    },
    hasSelection: () => term.hasSelection(),
    getSelection: () => term.getSelection(),
    onData: (h) => term.onData(h),
    onBinary: (h) => term.onBinary(h),
  };
}

/**
 * The agent CLI of one project in a pseudo-terminal. Mounted afresh for every project and agent, so a
 * new agent means a new session.
 */
export function AgentTerminal({ projectId, projectPath, template }: { projectId: string; projectPath: string; template: AgentTemplate }) {
  const { t } = useTranslation();
  const hostRef = useRef<HTMLDivElement>(null);
  const termRef = useRef<Terminal | null>(null);
  // A report for the agent is typed in as a paste (bracketed when the agent asked for that, so its lines
  // stay one message), then Enter.
  const ptyOpen = useProjectStore((s) => s.activePtyId !== null);
  useAgentInbox(projectId, ptyOpen, (text) => {
    termRef.current?.paste(text);
    termRef.current?.input("\r");
  });

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const term = new Terminal(TERMINAL_OPTIONS);
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new WebLinksAddon((_event, uri) => void openerApi.openUrl(uri).catch(() => {})));
    term.open(host);
    termRef.current = term;
    const session = new AgentTerminalSession(
      widgetOf(term, fit),
      host,
      { id: projectId, path: projectPath, template, command: agentInfo(template).command },
      {
        commands,
        listen: (event, handler) => listen(event, handler),
        acknowledge,
        platform: readPlatform,
        setActivePtyId: (id) => useProjectStore.getState().setActivePtyId(id),
        clipboard: clipboardApi,
      },
    );
    const unregister = registerTerminalFocus(() => session.focus());
    void session.start();
    return () => {
      unregister();
      session.dispose();
      termRef.current = null;
      term.dispose();
    };
    // One session per mount: the parent remounts this view for another project or agent.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div className="h-full w-full bg-terminal p-1" data-testid="agent-terminal">
      <div ref={hostRef} className="h-full w-full" role="group" aria-label={t("agentPanel.terminalLabel")} />
    </div>
  );
}
