// Watches a project's development server for the preview: polls the address until it answers, then
// holds an event stream on "/_reload" that only says "the server is alive". When the stream fails the
// server is rebuilding or restarting; "/_reload" is polled until it answers again, and the preview then
// reloads its frame and opens a new stream.
import type { PreviewEvent } from "./preview-state";

export const PREVIEW_POLL_MS = 500;
export const RELOAD_PATH = "/_reload";

interface StreamLike {
  onerror: ((ev: Event) => void) | null;
  close(): void;
}

export interface WatcherDeps {
  fetch: (url: string, init?: RequestInit) => Promise<unknown>;
  openStream: (url: string) => StreamLike;
}

export const browserWatcherDeps = (): WatcherDeps => ({
  fetch: (url, init) => window.fetch(url, init),
  openStream: (url) => new EventSource(url),
});

export class PreviewWatcher {
  private disposed = false;
  private poll: ReturnType<typeof setInterval> | null = null;
  private inFlight: AbortController | null = null;
  private stream: StreamLike | null = null;

  constructor(
    private readonly baseUrl: string,
    private readonly deps: WatcherDeps,
    private readonly emit: (e: PreviewEvent) => void,
  ) {}

  /** Starts polling for readiness. */
  start(): void {
    // Readiness requests do not read the answer: any response, even an opaque one, counts.
    this.pollUntil(this.baseUrl, { mode: "no-cors", cache: "no-store" }, () => {
      this.emit({ type: "answered" });
      this.openStream();
    });
  }

  dispose(): void {
    this.disposed = true;
    this.stopPolling();
    this.stream?.close();
    this.stream = null;
  }

  private openStream() {
    if (this.disposed) return;
    const stream = this.deps.openStream(this.baseUrl + RELOAD_PATH);
    this.stream = stream;
    stream.onerror = () => {
      // The browser would retry on its own; the panel polls instead, so it knows when to reload.
      stream.close();
      if (this.stream !== stream || this.disposed) return;
      this.stream = null;
      this.emit({ type: "streamLost" });
      this.pollUntil(this.baseUrl + RELOAD_PATH, { cache: "no-store" }, () => {
        this.emit({ type: "back" });
        this.openStream();
      });
    };
  }

  private pollUntil(url: string, init: RequestInit, onAnswer: () => void) {
    this.stopPolling();
    const tick = () => {
      if (this.disposed || this.inFlight) return;
      const ctrl = new AbortController();
      this.inFlight = ctrl;
      this.deps.fetch(url, { ...init, signal: ctrl.signal }).then(
        () => {
          // "/_reload" answers with a stream that never ends; the headers are all that is needed.
          ctrl.abort();
          if (this.inFlight !== ctrl || this.disposed) return;
          this.inFlight = null;
          this.stopPolling();
          onAnswer();
        },
        () => {
          if (this.inFlight === ctrl) this.inFlight = null;
        },
      );
    };
    tick();
    this.poll = setInterval(tick, PREVIEW_POLL_MS);
  }

  private stopPolling() {
    if (this.poll) clearInterval(this.poll);
    this.poll = null;
    this.inFlight?.abort();
    this.inFlight = null;
  }
}
