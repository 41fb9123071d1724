// The three agents a project can be built with, in the order the pickers show them. The label is the
// maker's product name (the same in every language); description and tip are catalogue keys; the
// command is what the project's terminal runs.
import type { AgentTemplate } from "./types";

export interface AgentInfo {
  key: AgentTemplate;
  label: string;
  descriptionKey: string;
  tipKey: string;
  command: string;
}

export const AGENTS: readonly AgentInfo[] = [
  {
    key: "claude",
    label: "Claude",
    descriptionKey: "agents.claude.description",
    tipKey: "agents.claude.tip",
    command: "claude --dangerously-skip-permissions",
  },
  {
    key: "codex",
    label: "ChatGPT",
    descriptionKey: "agents.codex.description",
    tipKey: "agents.codex.tip",
    command: "codex --dangerously-bypass-approvals-and-sandbox",
  },
  {
    key: "gemini",
    label: "Gemini",
    descriptionKey: "agents.gemini.description",
    tipKey: "agents.gemini.tip",
    command: "gemini --yolo",
  },
];

/** The agent a new project starts with in the New Project dialog. */
export const DEFAULT_AGENT: AgentTemplate = "codex";

export function agentInfo(key: AgentTemplate): AgentInfo {
  return AGENTS.find((a) => a.key === key) ?? AGENTS[1];
}
