// The chat sessions of this page and the reply being streamed. The agent keeps its own context between
// turns; the backend records every turn, so a session can be reopened after a reload (history.ts).
import {
  addUser,
  applyLine,
  applyLines,
  commit,
  endTurn,
  newId,
  type TurnState,
} from "@/components/chat/turn-reducer";
import type { ChatMessage, ChatSession, ContentBlock, TurnError, TurnUsage } from "@/components/chat/types";
import type { StreamLine } from "@/components/chat/stream-line";
import { createStore } from "./create-store";

export interface ChatStoreState {
  sessions: Record<string, ChatSession>;
  activeSessionId: string | null;
  isStreaming: boolean;
  currentBlocks: ContentBlock[];
  currentError: TurnError | null;
  turnCommitted: boolean;
  /** the id the reply in progress gets when it is committed */
  currentReplyId: string;

  createSession: (workingDir: string) => string;
  /** Puts a recorded session back in the store under its own id and makes it the active one. */
  restoreSession: (id: string, session: ChatSession) => void;
  setActiveSession: (id: string | null) => void;
  /** Appends the user's message to the active session; its id, or null without an active session. */
  addUserMessage: (text: string) => string | null;
  markSendFailed: (messageId: string, reason: string) => void;
  handleStreamEvent: (line: string) => void;
  handleStreamLines: (lines: readonly StreamLine[]) => void;
  finalizeMessage: (extra?: { usage?: TurnUsage; error?: TurnError | null }) => void;
  endTurn: (exitCode: number, aborted: boolean) => void;
  setStreaming: (flag: boolean) => void;
  getActiveSession: () => ChatSession | undefined;
}

export const useChatStore = createStore<ChatStoreState>("chat-store", (set, get) => {
  const turnOf = (s: ChatStoreState): TurnState | null => {
    const session = s.activeSessionId ? s.sessions[s.activeSessionId] : undefined;
    if (!session) return null;
    return {
      messages: session.messages,
      currentBlocks: s.currentBlocks,
      currentError: s.currentError,
      committed: s.turnCommitted,
      replyId: s.currentReplyId,
    };
  };

  /** Runs a reducer step on the active session; nothing without one. */
  const step = (label: string, f: (t: TurnState) => TurnState) =>
    set(
      (s) => {
        const turn = turnOf(s);
        if (!turn || !s.activeSessionId) return s;
        const next = f(turn);
        if (next === turn) return s;
        const session = s.sessions[s.activeSessionId];
        return {
          sessions:
            next.messages === session.messages
              ? s.sessions
              : { ...s.sessions, [s.activeSessionId]: { ...session, messages: next.messages } },
          currentBlocks: next.currentBlocks,
          currentError: next.currentError,
          turnCommitted: next.committed,
          currentReplyId: next.replyId,
        };
      },
      false,
      label,
    );

  return {
    sessions: {},
    activeSessionId: null,
    isStreaming: false,
    currentBlocks: [],
    currentError: null,
    turnCommitted: false,
    currentReplyId: newId(),

    createSession: (workingDir) => {
      const id = newId();
      const session: ChatSession = { messages: [], workingDir, createdAt: Date.now() };
      set(
        (s) => ({
          sessions: { ...s.sessions, [id]: session },
          activeSessionId: id,
          currentBlocks: [],
          currentError: null,
          turnCommitted: false,
        }),
        false,
        "createSession",
      );
      return id;
    },

    restoreSession: (id, session) =>
      set(
        (s) => ({
          sessions: { ...s.sessions, [id]: session },
          activeSessionId: id,
          isStreaming: false,
          currentBlocks: [],
          currentError: null,
          turnCommitted: false,
        }),
        false,
        "restoreSession",
      ),

    setActiveSession: (id) => set({ activeSessionId: id }, false, "setActiveSession"),

    addUserMessage: (text) => {
      let id: string | null = null;
      step("addUserMessage", (t) => {
        id = newId();
        return addUser(t, text, Date.now(), id);
      });
      return id;
    },

    markSendFailed: (messageId, reason) =>
      step("markSendFailed", (t) => ({
        ...t,
        messages: t.messages.map((m: ChatMessage) => (m.id === messageId ? { ...m, sendError: reason } : m)),
      })),

    handleStreamEvent: (line) => step("handleStreamEvent", (t) => applyLine(t, line, Date.now())),
    handleStreamLines: (lines) => step("handleStreamLines", (t) => applyLines(t, lines, Date.now())),
    finalizeMessage: (extra) => step("finalizeMessage", (t) => commit(t, Date.now(), extra)),
    endTurn: (exitCode, aborted) => step("endTurn", (t) => endTurn(t, exitCode, aborted, Date.now())),
    setStreaming: (flag) => set({ isStreaming: flag }, false, "setStreaming"),
    getActiveSession: () => {
      const s = get();
      return s.activeSessionId ? s.sessions[s.activeSessionId] : undefined;
    },
  };
});
