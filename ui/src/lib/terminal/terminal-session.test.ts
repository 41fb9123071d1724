import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OsName } from "@/lib/ipc/plugins";
import type { AgentTemplate, CommandResult } from "@/lib/types";
import { agentStartInput } from "./agent-command";
import { AgentTerminalSession, type SessionDeps, type TerminalWidget } from "./terminal-session";

const enc = (s: string) => Array.from(new TextEncoder().encode(s));
const ok = <T,>(data: T): CommandResult<T> => ({ status: "ok", data });

class FakeWidget implements TerminalWidget {
  rows = 24;
  cols = 80;
  written: Uint8Array[] = [];
  /** Completion callbacks of written data, run when the test says the widget has processed it. */
  unprocessed: (() => void)[] = [];
  focused = 0;
  selection = "";
  private dataHandlers: ((d: string) => void)[] = [];
  private binaryHandlers: ((d: string) => void)[] = [];
  write(data: Uint8Array | string, done?: () => void) {
    this.written.push(typeof data === "string" ? new TextEncoder().encode(data) : data);
    if (done) this.unprocessed.push(done);
  }
  process() {
    this.unprocessed.splice(0).forEach((done) => done());
  }
  focus() {
    this.focused++;
  }
  fit() {}
  hasSelection() {
    return this.selection !== "";
  }
  getSelection() {
    return this.selection;
  }
  onData(h: (d: string) => void) {
    this.dataHandlers.push(h);
    return { dispose: () => (this.dataHandlers = this.dataHandlers.filter((x) => x !== h)) };
  }
  onBinary(h: (d: string) => void) {
    this.binaryHandlers.push(h);
    return { dispose: () => (this.binaryHandlers = this.binaryHandlers.filter((x) => x !== h)) };
  }
  type(d: string) {
    this.dataHandlers.forEach((h) => h(d));
  }
  typeBinary(d: string) {
    this.binaryHandlers.forEach((h) => h(d));
  }
  text() {
    return this.written.map((c) => new TextDecoder().decode(c)).join("");
  }
}

/** The backend side: commands recorded, output events delivered to whoever listens. */
function backend(createReply: () => Promise<CommandResult<string>> = async () => ok("pty-1")) {
  const calls: { cmd: string; args: unknown[] }[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const record = (cmd: string) => async (...args: unknown[]) => {
    calls.push({ cmd, args });
    return ok(null);
  };
  const deps = {
    commands: {
      createPty: async (...args: unknown[]) => {
        calls.push({ cmd: "createPty", args });
        return createReply();
      },
      writePty: record("writePty"),
      resizePty: record("resizePty"),
      closePty: record("closePty"),
    },
    listen: (event: string, h: (p: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(h);
      return () => listeners.get(event)!.delete(h);
    },
    setActivePtyId: vi.fn(),
    acknowledge: vi.fn(),
    clipboard: { readText: vi.fn(async () => "pasted ✓"), writeText: vi.fn(async () => {}) },
  };
  const emit = (id: string, text: string) => listeners.get(`pty-output-${id}`)?.forEach((h) => h(enc(text)));
  const emitRaw = (id: string, payload: unknown) => listeners.get(`pty-output-${id}`)?.forEach((h) => h(payload));
  const writes = () => calls.filter((c) => c.cmd === "writePty").map((c) => c.args[1] as number[]);
  return { deps, calls, emit, emitRaw, writes, listeners };
}

let container: HTMLElement;

function session(os: OsName, b = backend(), template: AgentTemplate = "codex") {
  const widget = new FakeWidget();
  const deps: SessionDeps = { ...b.deps, platform: async () => os };
  const s = new AgentTerminalSession(widget, container, { id: "p1", path: "/projects/p1", template, command: `${template} --go` }, deps);
  return { s, widget, b };
}

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement("div");
  container.tabIndex = 0;
  document.body.appendChild(container);
});
afterEach(() => {
  container.remove();
  vi.useRealTimers();
});

describe("the agent terminal session", () => {
  it("opens the PTY with the widget's size, writes each output chunk to the widget as the very bytes received and acknowledges it once processed", async () => {
    const { s, widget, b } = session("linux");
    await s.start();
    expect(b.calls[0].args.slice(0, 4)).toEqual(["p1", "/projects/p1", 24, 80]);
    expect(b.calls[0].args[4]).toMatch(/^pty-p1-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(b.deps.setActivePtyId).toHaveBeenCalledWith("pty-1");
    // A binary frame's payload (a view into the frame, bytes that are not UTF-8 and a cut character
    // included) and the JSON form of the same event.
    const frame = Uint8Array.from([9, 9, 0x41, 0xff, 0xe2, 0x82]);
    const view = frame.subarray(2);
    b.emitRaw("pty-1", view);
    b.emitRaw("pty-1", [0xac, 0x42]);
    expect(widget.written[0]).toBe(view);
    expect(Array.from(widget.written[1])).toEqual([0xac, 0x42]);
    expect(b.deps.acknowledge).not.toHaveBeenCalled();
    widget.process();
    expect(b.deps.acknowledge.mock.calls).toEqual([
      ["pty-output-pty-1", 4],
      ["pty-output-pty-1", 2],
    ]);
    s.dispose();
  });

  it("listens under the id it chose before the PTY exists, so the shell's first output is not missed", async () => {
    let answer!: (r: CommandResult<string>) => void;
    const b = backend(() => new Promise((r) => (answer = r)));
    const { s, widget } = session("linux", b);
    const started = s.start();
    await vi.advanceTimersByTimeAsync(0);
    const chosen = b.calls[0].args[4] as string;
    // The prompt arrives before the reply; keys typed meanwhile go to the same terminal.
    b.emit(chosen, "$ ");
    widget.type("a");
    answer(ok(chosen));
    await started;
    expect(b.deps.setActivePtyId).toHaveBeenCalledWith(chosen);
    await vi.advanceTimersByTimeAsync(500);
    expect(widget.text()).toBe("$ ");
    expect(b.calls.filter((c) => c.cmd === "writePty").map((c) => c.args[0])).toEqual([chosen, chosen]);
    expect(b.writes()[1]).toEqual(enc(agentStartInput("linux", "codex --go")));
    s.dispose();
    expect(b.listeners.get(`pty-output-${chosen}`)?.size).toBe(0);
  });

  it("outside Windows types the looped agent command 500 ms after the first output, once", async () => {
    const { s, b } = session("linux");
    await s.start();
    b.emit("pty-1", "$ ");
    await vi.advanceTimersByTimeAsync(499);
    expect(b.writes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    b.emit("pty-1", "more output");
    await vi.advanceTimersByTimeAsync(1000);
    expect(b.writes()).toEqual([enc(agentStartInput("linux", "codex --go"))]);
    s.dispose();
  });

  it("on Windows nudges the shell with Enter and waits for the prompt before typing the command", async () => {
    const { s, widget, b } = session("windows", backend(), "gemini");
    await s.start();
    await vi.advanceTimersByTimeAsync(300);
    expect(b.writes()).toEqual([[13]]);
    b.emit("pty-1", "Microsoft Windows\r\n");
    await vi.advanceTimersByTimeAsync(1000);
    expect(b.writes()).toEqual([[13]]);
    b.emit("pty-1", "C:\\p1>");
    await vi.advanceTimersByTimeAsync(500);
    expect(b.writes()).toEqual([[13], enc(agentStartInput("windows", "gemini --go"))]);
    expect(widget.text()).toContain("Gemini CLI starts very slowly on Windows (up to 60s).");
    s.dispose();
  });

  it("does not nudge a Windows shell whose prompt came within 300 ms", async () => {
    const { s, b } = session("windows");
    await s.start();
    b.emit("pty-1", "C:\\p1>");
    await vi.advanceTimersByTimeAsync(300);
    expect(b.writes()).toEqual([]);
    s.dispose();
  });

  it.each([
    { os: "linux" as const, answer: [[3], [3], [3]] },
    { os: "windows" as const, answer: [[114]] },
  ])("answers a restart prompt split over two chunks, the first one long, on $os", async ({ os, answer }) => {
    const { s, b } = session(os);
    await s.start();
    b.emit("pty-1", "C:\\p1> $ ");
    await vi.advanceTimersByTimeAsync(600);
    const before = b.writes().length;
    b.emit("pty-1", `${"x".repeat(50_000)}crashed. Press 'r' `);
    b.emit("pty-1", "to restart");
    await vi.advanceTimersByTimeAsync(499);
    expect(b.writes().length).toBe(before);
    await vi.advanceTimersByTimeAsync(401);
    expect(b.writes().slice(before)).toEqual(answer);
    s.dispose();
  });

  it("sends keys as UTF-8 and byte strings byte for byte", async () => {
    const { s, widget, b } = session("linux");
    await s.start();
    widget.type("é\r");
    widget.typeBinary("\x80\xff");
    expect(b.writes()).toEqual([[0xc3, 0xa9, 13], [0x80, 0xff]]);
    s.dispose();
  });

  it("pastes the shell clipboard into the PTY only while focus is inside the terminal", async () => {
    const { s, b } = session("linux");
    await s.start();
    const outside = document.createElement("input");
    document.body.appendChild(outside);
    outside.focus();
    document.dispatchEvent(new Event("paste", { cancelable: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(b.writes()).toEqual([]);

    container.focus();
    const paste = new Event("paste", { cancelable: true });
    document.dispatchEvent(paste);
    await vi.advanceTimersByTimeAsync(0);
    expect(paste.defaultPrevented).toBe(true);
    expect(b.writes()).toEqual([enc("pasted ✓")]);
    outside.remove();
    s.dispose();
  });

  it("copies the selection through the shell clipboard", async () => {
    const { s, widget, b } = session("linux");
    await s.start();
    container.focus();
    widget.selection = "selected text";
    const copy = new Event("copy", { cancelable: true });
    document.dispatchEvent(copy);
    expect(copy.defaultPrevented).toBe(true);
    expect(b.deps.clipboard.writeText).toHaveBeenCalledWith("selected text");
    s.dispose();
  });

  it("tears down fully: closes the PTY, forgets it, stops listening and skips pending writes", async () => {
    const { s, widget, b } = session("linux");
    await s.start();
    b.emit("pty-1", "$ Press 'r' to restart");
    s.dispose();
    expect(b.calls.filter((c) => c.cmd === "closePty")).toEqual([{ cmd: "closePty", args: ["pty-1"] }]);
    expect(b.deps.setActivePtyId).toHaveBeenLastCalledWith(null);
    expect(b.listeners.get("pty-output-pty-1")?.size).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    widget.type("x");
    expect(b.writes()).toEqual([]);
    expect(widget.text()).toBe("$ Press 'r' to restart");
  });

  it("closes at once a PTY that was created after the terminal was torn down", async () => {
    let answer!: (r: CommandResult<string>) => void;
    const b = backend(() => new Promise((r) => (answer = r)));
    const { s } = session("linux", b);
    const started = s.start();
    await vi.advanceTimersByTimeAsync(0);
    s.dispose();
    answer(ok("pty-late"));
    await started;
    expect(b.calls.filter((c) => c.cmd === "closePty")).toEqual([{ cmd: "closePty", args: ["pty-late"] }]);
    expect(b.deps.setActivePtyId).not.toHaveBeenCalled();
    expect([...b.listeners.values()].every((set) => set.size === 0)).toBe(true);
  });

  it("stays empty when the PTY cannot be created", async () => {
    const b = backend(async () => ({ status: "error", error: { type: "ProcessError", message: "Failed to open PTY: x" } }));
    const { s, widget } = session("linux", b);
    await s.start();
    widget.type("x");
    expect(b.writes()).toEqual([]);
    expect(b.deps.setActivePtyId).not.toHaveBeenCalled();
    s.dispose();
    expect(b.calls.some((c) => c.cmd === "closePty")).toBe(false);
  });

  it("focuses the widget on mount, 50 ms later and whenever the window gains focus", async () => {
    const { s, widget } = session("linux");
    await s.start();
    expect(widget.focused).toBe(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(widget.focused).toBe(2);
    window.dispatchEvent(new Event("focus"));
    expect(widget.focused).toBe(3);
    s.dispose();
    window.dispatchEvent(new Event("focus"));
    expect(widget.focused).toBe(3);
  });
});
