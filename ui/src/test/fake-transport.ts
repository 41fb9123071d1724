// A stand-in for the backend bridge: each command answers through a handler the test sets; a handler
// that throws a plain value rejects the call with it (a backend rejection), one that throws an Error
// raises a page-side error. Events are emitted by the test.
import { setTransport, type Transport } from "@/lib/ipc";
import type { EventHandler, Unlisten } from "@/lib/ipc/client";

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeTransport implements Transport {
  handlers = new Map<string, Handler>();
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private listeners = new Map<string, Set<EventHandler>>();

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Answers with a value. */
  ok(cmd: string, value: unknown): this {
    return this.on(cmd, () => value);
  }

  /** Rejects with a backend value (typed object or text). */
  reject(cmd: string, value: unknown): this {
    return this.on(cmd, () => Promise.reject(value));
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const h = this.handlers.get(cmd);
    // Like the backend before a command is built: a plain-text rejection.
    if (!h) throw `command \`${cmd}\` is not available in this build`;
    return h(args);
  }

  listen(event: string, handler: EventHandler): Unlisten {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry: EventHandler = (p) => handler(p);
    set.add(entry);
    return () => set!.delete(entry);
  }

  emit(event: string, payload: unknown = null) {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

export function installFakeTransport(): FakeTransport {
  const t = new FakeTransport();
  setTransport(t);
  return t;
}

export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
