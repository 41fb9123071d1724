// One agent terminal: a pseudo-terminal in the backend mirrored in a terminal widget. The session opens
// the PTY with the widget's size, writes its output to the widget as raw bytes (acknowledging each chunk
// once the widget has taken it in, which paces the backend), answers the restart
// prompt, types the agent command once the shell is ready, forwards keys, paste and size changes, and
// cleans everything up when the view goes away. The widget and the outside facilities are passed in, so
// the whole behaviour runs in tests without a browser terminal.
import type { OsName } from "@/lib/ipc/plugins";
import type { CommandResult } from "@/lib/types";
import { agentStartInput, slowStartNotice } from "./agent-command";
import { RECENT_OUTPUT_LIMIT, RecentOutput, restartAnswer } from "./restart-prompt";
import { AGENT_COMMAND_DELAY_MS, StartDetector, WINDOWS_PROMPT_NUDGE_MS } from "./start-detection";
import type { AgentTemplate } from "@/lib/types";

interface Disposable {
  dispose(): void;
}

/** What the session needs of the terminal widget (an xterm.js Terminal with its fit add-on). */
export interface TerminalWidget {
  readonly rows: number;
  readonly cols: number;
  /** `done` runs once the widget has processed the data. */
  write(data: Uint8Array | string, done?: () => void): void;
  focus(): void;
  fit(): void;
  hasSelection(): boolean;
  getSelection(): string;
  onData(handler: (data: string) => void): Disposable;
  onBinary(handler: (data: string) => void): Disposable;
}

export interface PtyCommands {
  /** `ptyId` is the id the page chose; a backend that makes its own ids answers with another one. */
  createPty(projectId: string, projectPath: string, rows: number, cols: number, ptyId?: string): Promise<CommandResult<string>>;
  writePty(ptyId: string, data: number[]): Promise<CommandResult<null>>;
  resizePty(ptyId: string, rows: number, cols: number): Promise<CommandResult<null>>;
  closePty(ptyId: string): Promise<CommandResult<null>>;
}

export interface SessionDeps {
  commands: PtyCommands;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** Tells the backend that `bytes` more of the output stream `event` have been written to the widget. */
  acknowledge?(event: string, bytes: number): void;
  platform(): Promise<OsName>;
  setActivePtyId(id: string | null): void;
  clipboard: { readText(): Promise<string | null>; writeText(text: string): Promise<void> };
  /** Where copy and paste are caught and where window focus is watched; the page's by default. */
  doc?: Document;
  win?: Window;
}

export interface SessionProject {
  id: string;
  path: string;
  template: AgentTemplate;
  command: string;
}

/** Re-focus shortly after mount: the click that mounted the view may still move focus. */
export const REFOCUS_DELAY_MS = 50;

const encoder = new TextEncoder();
const utf8 = (text: string) => Array.from(encoder.encode(text));

// Output arrives as bytes (binary frames) or, from a backend that sends JSON, as arrays of numbers.
function toBytes(payload: unknown): Uint8Array {
  if (payload instanceof Uint8Array) return payload;
  return Uint8Array.from(Array.isArray(payload) ? (payload as number[]) : []);
}

/** A terminal id of the form "pty-<projectId>-<uuid v4>", chosen by the page so it can listen first. */
export function choosePtyId(projectId: string): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === "function") return `pty-${projectId}-${c.randomUUID()}`;
  const b = c.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `pty-${projectId}-${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

function swallow(p: Promise<unknown>) {
  p.catch(() => {});
}

export class AgentTerminalSession {
  private tornDown = false;
  private ptyId: string | null = null;
  /** The id asked for while `createPty` is on its way: keys typed meanwhile go there. */
  private pendingId: string | null = null;
  private os: OsName = "linux";
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly cleanups: (() => void)[] = [];
  private readonly recent = new RecentOutput();
  private detector: StartDetector | null = null;
  private readonly decoder = new TextDecoder("utf-8");
  private readonly doc: Document;
  private readonly win: Window;

  constructor(
    private readonly widget: TerminalWidget,
    private readonly container: HTMLElement,
    private readonly project: SessionProject,
    private readonly deps: SessionDeps,
  ) {
    this.doc = deps.doc ?? document;
    this.win = deps.win ?? window;
  }

  get id(): string | null {
    return this.ptyId;
  }

  get disposed(): boolean {
    return this.tornDown;
  }

  /** Mounts the behaviour on the widget and opens the PTY. Resolves when the PTY is open (or failed). */
  async start(): Promise<void> {
    this.widget.fit();
    this.focus();
    this.later(REFOCUS_DELAY_MS, () => this.focus());
    this.on(this.win, "focus", () => this.focus());
    this.on(this.doc, "copy", (e) => this.onCopy(e as ClipboardEvent), true);
    this.on(this.doc, "paste", (e) => this.onPaste(e as ClipboardEvent), true);
    const input = this.widget.onData((data) => this.write(utf8(data)));
    const binary = this.widget.onBinary((data) => this.write(Array.from(data, (c) => c.charCodeAt(0) & 0xff)));
    this.cleanups.push(() => input.dispose(), () => binary.dispose());
    this.observeSize();

    this.os = await this.deps.platform();
    if (this.tornDown) return;
    this.detector = new StartDetector(this.os);

    // The shell prints its prompt at once: listen under the chosen id before the PTY exists, so the
    // first output (what start detection waits for) cannot be missed.
    const chosen = choosePtyId(this.project.id);
    let unlisten = this.subscribe(chosen);
    this.pendingId = chosen;
    let created: CommandResult<string>;
    try {
      created = await this.deps.commands.createPty(this.project.id, this.project.path, this.widget.rows, this.widget.cols, chosen);
    } catch {
      created = { status: "error", error: "createPty failed" };
    }
    this.pendingId = null;
    // A failed PTY leaves the terminal empty.
    if (created.status !== "ok") {
      unlisten();
      return;
    }
    const id = created.data;
    // A PTY nobody shows would run on unseen.
    if (this.tornDown) {
      unlisten();
      swallow(this.deps.commands.closePty(id));
      return;
    }
    if (id !== chosen) {
      // A backend that picks its own ids: its output comes under that one.
      unlisten();
      unlisten = this.subscribe(id);
    }
    this.ptyId = id;
    this.deps.setActivePtyId(id);
    this.cleanups.push(() => unlisten());
    if (this.os === "windows") {
      this.later(WINDOWS_PROMPT_NUDGE_MS, () => {
        if (!this.detector?.started) this.write([13]);
      });
    }
  }

  /** Ends the session: timers, listeners and observer go, the PTY is closed and the widget left alone. */
  dispose(): void {
    if (this.tornDown) return;
    this.tornDown = true;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    for (const c of this.cleanups.splice(0).reverse()) c();
    if (this.ptyId) {
      swallow(this.deps.commands.closePty(this.ptyId));
      this.ptyId = null;
      this.deps.setActivePtyId(null);
    }
  }

  focus(): void {
    if (!this.tornDown) this.widget.focus();
  }

  /**
   * The backend gathers output for a few milliseconds, so each chunk goes to the widget as it comes, as
   * bytes. Only the chunk's tail is decoded, for the prompts watched for: the restart prompt is looked
   * for in the most recent output only.
   */
  private onOutput(event: string, bytes: Uint8Array) {
    if (this.tornDown) return;
    const size = bytes.length;
    this.widget.write(bytes, () => this.deps.acknowledge?.(event, size));
    const tail = size > RECENT_OUTPUT_LIMIT ? bytes.subarray(size - RECENT_OUTPUT_LIMIT) : bytes;
    const text = this.decoder.decode(tail, { stream: true });
    if (this.recent.push(text)) {
      for (const w of restartAnswer(this.os)) this.later(w.atMs, () => this.write(w.bytes));
    }
    if (this.detector?.feed(text)) this.onShellReady();
  }

  private onShellReady() {
    const notice = slowStartNotice(this.os, this.project.template);
    if (notice) this.widget.write(notice);
    const input = agentStartInput(this.os, this.project.command);
    this.later(AGENT_COMMAND_DELAY_MS, () => this.write(utf8(input)));
  }

  private subscribe(id: string): () => void {
    const event = `pty-output-${id}`;
    return this.deps.listen(event, (payload) => this.onOutput(event, toBytes(payload)));
  }

  private write(bytes: number[]) {
    const id = this.ptyId ?? this.pendingId;
    if (this.tornDown || !id || bytes.length === 0) return;
    swallow(this.deps.commands.writePty(id, bytes));
  }

  private focusInside(): boolean {
    const active = this.doc.activeElement;
    return !!active && this.container.contains(active);
  }

  private onCopy(e: ClipboardEvent) {
    if (!this.focusInside() || !this.widget.hasSelection()) return;
    const text = this.widget.getSelection();
    e.preventDefault();
    e.stopImmediatePropagation();
    // The event's own clipboard serves a plain browser, where the shell has no clipboard to offer.
    e.clipboardData?.setData("text/plain", text);
    swallow(this.deps.clipboard.writeText(text));
  }

  private onPaste(e: ClipboardEvent) {
    if (!this.focusInside()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const fromEvent = e.clipboardData?.getData("text/plain") ?? "";
    void this.deps.clipboard.readText().then(
      (text) => this.write(utf8(text ?? "")),
      () => this.write(utf8(fromEvent)),
    );
  }

  private observeSize() {
    const Observer = (this.win as unknown as { ResizeObserver?: typeof ResizeObserver }).ResizeObserver ?? globalThis.ResizeObserver;
    if (!Observer) return;
    const observer = new Observer(() => {
      if (this.tornDown) return;
      this.widget.fit();
      if (this.ptyId) swallow(this.deps.commands.resizePty(this.ptyId, this.widget.rows, this.widget.cols));
    });
    observer.observe(this.container);
    this.cleanups.push(() => observer.disconnect());
  }

  private later(ms: number, run: () => void) {
    const t = setTimeout(() => {
      this.timers.delete(t);
      if (!this.tornDown) run();
    }, ms);
    this.timers.add(t);
  }

  private on(target: EventTarget, type: string, handler: (e: Event) => void, capture = false) {
    target.addEventListener(type, handler, capture);
    this.cleanups.push(() => target.removeEventListener(type, handler, capture));
  }
}
