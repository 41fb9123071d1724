// Reopening a recorded session: the backend keeps every turn as entries (the user's message, each output
// line of the agent, the end of the turn); replaying them through the same steps as the live stream
// gives back the messages the user saw.
import type { ChatHistoryEntry } from "@/lib/types";
import { addUser, applyLine, emptyTurn, endTurn, type TurnState } from "./turn-reducer";
import type { ChatMessage } from "./types";

const millis = (at: unknown, fallback: number): number => {
  const t = typeof at === "string" ? Date.parse(at) : Number.NaN;
  return Number.isNaN(t) ? fallback : t;
};

export function replayHistory(entries: readonly ChatHistoryEntry[]): ChatMessage[] {
  let state: TurnState = emptyTurn();
  let last = 0;
  for (const e of entries) {
    if (typeof e !== "object" || e === null) continue;
    const at = millis(e.at, last);
    last = at;
    if (e.kind === "user" && typeof e.text === "string") state = addUser(state, e.text, at);
    else if (e.kind === "line" && typeof e.line === "string") state = applyLine(state, e.line, at);
    else if (e.kind === "done") state = endTurn(state, typeof e.exit_code === "number" ? e.exit_code : 0, e.aborted === true, at);
  }
  return state.messages;
}
