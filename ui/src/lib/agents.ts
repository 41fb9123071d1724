// The three agents a project can be built with, in the order the pickers show them. The label,
// description and tip are catalogue keys; the command is what the project's terminal runs.
import type { AgentTemplate } from "./types";

export interface AgentInfo {
  key: AgentTemplate;
  labelKey: string;
  descriptionKey: string;
  tipKey: string;
  command: string;
}

export const AGENTS: readonly AgentInfo[] = [
  {
    key: "claude",
    labelKey: "agents.claude.label",
    descriptionKey: "agents.claude.description",
    tipKey: "agents.claude.tip",
    command: "claude --dangerously-skip-permissions",
  },
  {
    key: "codex",
    labelKey: "agents.codex.label",
    descriptionKey: "agents.codex.description",
    tipKey: "agents.codex.tip",
    command: "codex --dangerously-bypass-approvals-and-sandbox",
  },
  {
    key: "gemini",
    labelKey: "agents.gemini.label",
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
