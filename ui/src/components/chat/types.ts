// The records of the chat view: what a reply is made of, and what a committed message keeps.

export type ContentBlock =
  | { type: "text"; text: string }
  | { type: "tool_use"; toolName: string; toolId: string; toolInput: string }
  | { type: "tool_result"; toolId: string; toolResult: string };

/** What the result line of a turn says it cost; a field the line lacks stays absent. */
export interface TurnUsage {
  costUsd?: number;
  inputTokens?: number;
  outputTokens?: number;
  cacheReadTokens?: number;
  cacheCreationTokens?: number;
  durationMs?: number;
}

/**
 * A turn that failed on the agent's side. `auth`: the agent is not signed in (the terminal mode can do
 * that); `api`: the model's service refused or failed; `result`: the agent flagged its result as an error;
 * `exit`: the agent ended with a failure code and no result.
 */
export interface TurnError {
  kind: "auth" | "api" | "result" | "exit";
  text: string;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  /** user: the text as sent; assistant: the texts of its non-empty text blocks, joined without separator */
  content: string;
  /** user: always empty; assistant: the blocks as they stood when the turn ended */
  blocks: ContentBlock[];
  timestamp: number;
  usage?: TurnUsage;
  error?: TurnError;
  /** user messages only: why sending it failed (the agent never received it) */
  sendError?: string;
}

export interface ChatSession {
  messages: ChatMessage[];
  workingDir: string;
  createdAt: number;
}
