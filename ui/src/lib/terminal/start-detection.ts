// The agent command is typed into the shell once the shell is ready for it. On Windows that is when the
// prompt character ">" has appeared; elsewhere the shell's first output is enough.
import type { OsName } from "@/lib/ipc/plugins";

/** After this long without the prompt, Windows shells get an Enter to bring it up. */
export const WINDOWS_PROMPT_NUDGE_MS = 300;
/** Pause between seeing the shell ready and typing the agent command. */
export const AGENT_COMMAND_DELAY_MS = 500;

export class StartDetector {
  private buffer = "";
  private done = false;

  constructor(private readonly os: OsName) {}

  /** Feeds decoded output; true exactly once, for the chunk that shows the shell is ready. */
  feed(text: string): boolean {
    if (this.done) return false;
    if (this.os === "windows") {
      this.buffer += text;
      if (!this.buffer.includes(">")) return false;
      this.buffer = "";
    }
    this.done = true;
    return true;
  }

  get started(): boolean {
    return this.done;
  }
}
