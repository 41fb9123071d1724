import { createStore } from "./create-store";

/** A text for a project's agent, waiting until that project's agent panel (terminal or chat) takes it. */
export interface AgentMessage {
  projectId: string;
  text: string;
  seq: number;
}

export interface AgentInboxState {
  pending: AgentMessage | null;
  /** Replaces any message not yet taken: the latest report is the one that matters. */
  post: (projectId: string, text: string) => void;
  /** The pending message for this project, removed from the inbox; null when there is none. */
  take: (projectId: string) => AgentMessage | null;
}

let counter = 0;

export const useAgentInboxStore = createStore<AgentInboxState>("agent-inbox-store", (set, get) => ({
  pending: null,
  post: (projectId, text) => set({ pending: { projectId, text, seq: ++counter } }, false, "post"),
  take: (projectId) => {
    const message = get().pending;
    if (!message || message.projectId !== projectId) return null;
    set({ pending: null }, false, "take");
    return message;
  },
}));
