// Sending a turn and aborting it. The three event subscriptions of a turn are made before the command
// is sent, so no line is missed, and belong to the controller: they end on chat-done, on a failed send
// and on abort. Output lines are collected and applied once per animation frame, so a fast agent costs
// one render per frame, not one per line; a long reply is applied less often (see `updateGap`).
import i18n from "@/i18n";
import { commands, errorText, errorType } from "@/lib/commands";
import { listen, type Unlisten } from "@/lib/ipc";
import { useChatStore } from "@/stores/chat-store";
import { budgetReached, formatUsd, sessionCost } from "./budget";
import type { StreamLine } from "./stream-line";
import { isFirstTurn } from "./turn-reducer";
import { nextFrame } from "@/lib/next-frame";

interface LinePayload {
  /** text from a JSON event, bytes from the page's bridge (see lib/ipc/client) */
  line?: unknown;
}
interface DonePayload {
  exit_code?: unknown;
}

export type SendOutcome = { status: "sent" } | { status: "refused"; reason: string } | { status: "skipped" };

/** Longest pause between two updates of a streaming reply: still about fifteen a second. */
export const MAX_UPDATE_GAP_MS = 66;
const LINE_BYTES_PER_GAP_MS = 3000;

/**
 * How long after an update of the reply the next one waits, by the size of the newest line. Each
 * assistant line carries the whole reply so far: a long reply's lines run to hundreds of kilobytes,
 * and reading and showing one at every frame would keep the page's main thread busy enough that
 * collector pauses and the other processes' turns on the processor make single tasks run over 50 ms
 * (typing and scrolling wait for those). Up to about 50 KB a reply is shown at every frame; at 200 KB
 * about fifteen times a second. No line is skipped: the lines of the pause are applied together.
 */
export function updateGap(lineSize: number): number {
  return Math.min(MAX_UPDATE_GAP_MS, lineSize / LINE_BYTES_PER_GAP_MS);
}


export class ChatController {
  private unlisten: Unlisten[] = [];
  private queue: StreamLine[] = [];
  private cancelFrame: (() => void) | null = null;
  private turnSession: string | null = null;

  constructor(
    private readonly projectId: string | undefined,
    private readonly budget: () => number | null,
  ) {}

  private lastUpdate = Number.NEGATIVE_INFINITY;

  private flush = () => {
    this.cancelFrame = null;
    if (this.queue.length === 0) return;
    this.lastUpdate = performance.now();
    const lines = this.queue;
    this.queue = [];
    useChatStore.getState().handleStreamLines(lines);
  };

  /** The next update: at the next frame, or at the first frame after the pause the line's size asks for. */
  private schedule(lineSize: number) {
    const wait = this.lastUpdate + updateGap(lineSize) - performance.now();
    if (wait <= 0) {
      this.cancelFrame = nextFrame(this.flush);
      return;
    }
    let cancelFrame = () => {};
    const timer = setTimeout(() => (cancelFrame = nextFrame(this.flush)), wait);
    this.cancelFrame = () => {
      clearTimeout(timer);
      cancelFrame();
    };
  }

  private stopListening() {
    for (const u of this.unlisten) u();
    this.unlisten = [];
    this.cancelFrame?.();
    this.cancelFrame = null;
    this.turnSession = null;
  }

  async sendMessage(text: string): Promise<SendOutcome> {
    const store = useChatStore.getState();
    const id = store.activeSessionId;
    const session = store.getActiveSession();
    if (!id || !session) return { status: "skipped" };
    const budget = this.budget();
    if (budgetReached(session.messages, budget)) {
      return {
        status: "refused",
        reason: i18n.t("chat.budget.reached", {
          total: formatUsd(sessionCost(session.messages)),
          budget: formatUsd(budget ?? 0),
        }),
      };
    }
    const first = isFirstTurn(session);
    const messageId = store.addUserMessage(text);
    store.setStreaming(true);

    this.stopListening();
    this.queue = [];
    this.lastUpdate = Number.NEGATIVE_INFINITY;
    this.turnSession = id;
    this.unlisten.push(
      listen<LinePayload>(`chat-event-${id}`, (p) => {
        const line = p?.line;
        // isView, not instanceof: bytes made in another realm (a test's document) are bytes too.
        if (typeof line !== "string" && !ArrayBuffer.isView(line)) return;
        this.queue.push(line as StreamLine);
        if (!this.cancelFrame) this.schedule(typeof line === "string" ? line.length : (line as Uint8Array).byteLength);
      }),
    );
    this.unlisten.push(
      listen<DonePayload>(`chat-done-${id}`, (p) => {
        this.flush();
        const s = useChatStore.getState();
        s.endTurn(typeof p?.exit_code === "number" ? p.exit_code : 0, false);
        s.setStreaming(false);
        this.stopListening();
      }),
    );
    this.unlisten.push(
      listen<LinePayload>(`chat-error-${id}`, (p) => {
        console.warn("[chat stderr]", p?.line);
      }),
    );

    let failure: string | null = null;
    let notInstalled = false;
    try {
      const r = await commands.sendChatMessage(id, text, session.workingDir, first, this.projectId);
      if (r.status === "error") {
        failure = errorText(r.error);
        notInstalled = errorType(r.error) === "NotInstalled";
      }
    } catch (e) {
      failure = e instanceof Error ? e.message : String(e);
    }
    if (failure !== null) {
      console.error("[chat error]", failure);
      if (this.turnSession === id) {
        this.stopListening();
        useChatStore.getState().setStreaming(false);
      }
      if (messageId) {
        const key = notInstalled ? "chat.sendFailed.notInstalled" : "chat.sendFailed.other";
        useChatStore.getState().markSendFailed(messageId, i18n.t(key, { reason: failure }));
      }
    }
    return { status: "sent" };
  }

  abort() {
    const id = useChatStore.getState().activeSessionId;
    if (!id) return;
    void commands.abortChat(id).catch(() => {});
    this.queue = [];
    this.stopListening();
    const s = useChatStore.getState();
    s.setStreaming(false);
    s.endTurn(0, true);
  }

  /** The view goes away: a running turn keeps running, but this page stops listening to it. */
  dispose() {
    const listening = this.turnSession !== null;
    this.queue = [];
    this.stopListening();
    if (listening) useChatStore.getState().setStreaming(false);
  }
}
