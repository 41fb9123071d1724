// What the terminal types into the project's shell to run its agent.
//
// The user's own shell start-up may rewrite PATH, so PATH is first restored from the tool path the
// backend put in `__TALVEN_PATH`. Outside Windows the agent runs in a loop, so it comes back 2 s after
// it exits, and the shell ignores Ctrl-C so that the key reaches only the agent.
import type { OsName } from "@/lib/ipc/plugins";
import type { AgentTemplate } from "@/lib/types";

export function agentStartInput(os: OsName, command: string): string {
  if (os === "windows") return `set "PATH=%__TALVEN_PATH%" & cls & ${command}\r\n`;
  return (
    `export PATH="$__TALVEN_PATH"; trap '' INT; clear; while true; do ${command}` +
    `; echo ""; echo "Restarting in 2s..."; sleep 2; done\n`
  );
}

const YELLOW = "\x1b[33m";
const RESET = "\x1b[0m";

/** A note printed before slow agents start, or null when there is none to print. */
export function slowStartNotice(os: OsName, agent: AgentTemplate): string | null {
  if (os !== "windows" || agent !== "gemini") return null;
  return (
    "\r\n" +
    `${YELLOW}⚠ Gemini CLI starts very slowly on Windows (up to 60s).\r\n` +
    `  Please wait, or consider using Claude or ChatGPT instead.${RESET}\r\n` +
    "\r\n"
  );
}
