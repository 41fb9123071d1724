// Agents that crash or finish print "Press 'r' to restart". The terminal answers that prompt by itself,
// so it watches the most recent output. The prompt can arrive split over several output chunks, so the
// chunks are joined in a buffer; the buffer is cut back to its tail whenever it grows too long.
import type { OsName } from "@/lib/ipc/plugins";

export const RESTART_PROMPT = "Press 'r' to restart";
/** Past this many characters the buffer is cut ... */
export const RECENT_OUTPUT_LIMIT = 2000;
/** ... to its last this many. */
export const RECENT_OUTPUT_KEEP = 1000;

export class RecentOutput {
  private text = "";

  /** Appends decoded output; true when the restart prompt is now seen (the buffer is then emptied). */
  push(chunk: string): boolean {
    this.text += chunk;
    if (this.text.length > RECENT_OUTPUT_LIMIT) this.text = this.text.slice(-RECENT_OUTPUT_KEEP);
    if (!this.text.includes(RESTART_PROMPT)) return false;
    this.text = "";
    return true;
  }

  get value(): string {
    return this.text;
  }
}

export interface TimedWrite {
  /** Milliseconds after the prompt was seen. */
  atMs: number;
  bytes: number[];
}

/**
 * How the prompt is answered. On Windows the agent runs straight in the shell and takes "r"; elsewhere it
 * runs inside a restart loop, so Ctrl-C (three times, some agents ask for confirmation) ends it and the
 * loop starts it again.
 */
export function restartAnswer(os: OsName): TimedWrite[] {
  if (os === "windows") return [{ atMs: 500, bytes: [114] }];
  return [
    { atMs: 500, bytes: [3] },
    { atMs: 700, bytes: [3] },
    { atMs: 900, bytes: [3] },
  ];
}
