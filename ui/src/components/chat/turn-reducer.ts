// How the lines of turns become committed messages. The live view (chat-store) and the reopening of a
// recorded session (history.ts) both go through these functions, so a reopened chat shows exactly what
// the live one showed.
import { contentOf, leadingType, parseStreamLine, type StreamEvent, type StreamLine } from "./stream-line";
import type { ChatMessage, ContentBlock, ChatSession, TurnError, TurnUsage } from "./types";

export interface TurnState {
  messages: ChatMessage[];
  /** the reply in progress: the blocks of the latest assistant line */
  currentBlocks: ContentBlock[];
  /** an API failure an assistant line of this turn carried */
  currentError: TurnError | null;
  /** whether this turn has committed its assistant message */
  committed: boolean;
  /**
   * The id the reply in progress will have once committed: the streaming row and the committed message
   * are one row of the list, so committing a long reply does not build it again.
   */
  replyId: string;
}

export const emptyTurn = (messages: ChatMessage[] = []): TurnState => ({
  messages,
  currentBlocks: [],
  currentError: null,
  committed: false,
  replyId: newId(),
});

export function newId(): string {
  return crypto.randomUUID();
}

/**
 * Whether the next turn of the session starts the agent's conversation: no message of it ever reached
 * the agent. A message whose send failed never started a conversation, so it does not count.
 */
export function isFirstTurn(session: Pick<ChatSession, "messages">): boolean {
  return !session.messages.some((m) => m.role === "user" && !m.sendError);
}

export function addUser(state: TurnState, text: string, timestamp: number, id = newId()): TurnState {
  const message: ChatMessage = { id, role: "user", content: text, blocks: [], timestamp };
  return { messages: [...state.messages, message], currentBlocks: [], currentError: null, committed: false, replyId: newId() };
}

/** The stronger of two errors: a sign-in failure says what the user can do, so it wins. */
function merge(a: TurnError | null, b: TurnError | null): TurnError | null {
  if (!a) return b;
  if (!b) return a;
  return b.kind === "auth" || a.kind !== "auth" ? b : a;
}

export function commit(
  state: TurnState,
  timestamp: number,
  extra: { usage?: TurnUsage; error?: TurnError | null } = {},
): TurnState {
  const error = merge(state.currentError, extra.error ?? null);
  if (state.currentBlocks.length === 0 && !error) return state;
  const message: ChatMessage = {
    id: state.replyId,
    role: "assistant",
    content: contentOf(state.currentBlocks),
    blocks: state.currentBlocks,
    timestamp,
  };
  if (extra.usage && Object.keys(extra.usage).length > 0) message.usage = extra.usage;
  if (error) message.error = error;
  return { messages: [...state.messages, message], currentBlocks: [], currentError: null, committed: true, replyId: newId() };
}

function applyEvent(state: TurnState, event: StreamEvent | null, timestamp: number): TurnState {
  if (!event) return state;
  if (event.kind === "assistant") {
    const currentError = merge(state.currentError, event.error);
    if (event.blocks === null) return currentError === state.currentError ? state : { ...state, currentError };
    return { ...state, currentBlocks: event.blocks, currentError };
  }
  let next = state;
  if (state.currentBlocks.length === 0 && event.result !== null && event.result.trim() !== "" && !event.error) {
    next = { ...state, currentBlocks: [{ type: "text", text: event.result }] };
  }
  return commit(next, timestamp, { usage: event.usage, error: event.error });
}

/** One line of the agent's standard output. */
export function applyLine(state: TurnState, line: StreamLine, timestamp: number): TurnState {
  return applyEvent(state, parseStreamLine(line), timestamp);
}

/**
 * Several lines in arrival order, as one animation frame collects them. Each assistant line stands for
 * the whole reply, so of a run of assistant lines only the last one that parses needs parsing: with
 * thousands of lines of a growing reply this saves parsing all the replaced ones.
 */
export function applyLines(state: TurnState, lines: readonly StreamLine[], timestamp: number): TurnState {
  let s = state;
  for (let i = 0; i < lines.length; i++) {
    if (leadingType(lines[i]) !== "assistant") {
      s = applyEvent(s, parseStreamLine(lines[i]), timestamp);
      continue;
    }
    let end = i;
    while (end + 1 < lines.length && leadingType(lines[end + 1]) === "assistant") end++;
    for (let j = end; j >= i; j--) {
      const event = parseStreamLine(lines[j]);
      if (event?.kind === "assistant" && (event.blocks !== null || j === i)) {
        s = applyEvent(s, event, timestamp);
        break;
      }
    }
    i = end;
  }
  return s;
}

/**
 * The agent process ended. A turn that committed nothing but carried an API failure, or that ended
 * with a failure code, shows that as an error; an aborted turn shows nothing.
 */
export function endTurn(state: TurnState, exitCode: number, aborted: boolean, timestamp: number): TurnState {
  if (aborted || state.committed) return { ...state, currentBlocks: [], currentError: null };
  if (state.currentError) return commit({ ...state, currentBlocks: [] }, timestamp);
  if (exitCode !== 0) {
    return commit({ ...state, currentBlocks: [] }, timestamp, { error: { kind: "exit", text: String(exitCode) } });
  }
  return { ...state, currentBlocks: [], currentError: null };
}
