import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialPreviewState, previewReducer, type PreviewEvent, type PreviewState } from "./preview-state";
import { PreviewWatcher, type WatcherDeps } from "./preview-watcher";

class FakeStream {
  onerror: ((ev: Event) => void) | null = null;
  closed = false;
  constructor(readonly url: string) {}
  close() {
    this.closed = true;
  }
  fail() {
    this.onerror?.(new Event("error"));
  }
}

/** A development server that is up or down; every request is recorded. */
function server() {
  const s = {
    up: false,
    requests: [] as { url: string; mode?: string }[],
    streams: [] as FakeStream[],
    deps: {} as WatcherDeps,
  };
  s.deps = {
    fetch: (url, init) => {
      s.requests.push({ url, mode: init?.mode });
      return s.up ? Promise.resolve({}) : Promise.reject(new TypeError("Failed to fetch"));
    },
    openStream: (url) => {
      const stream = new FakeStream(url);
      s.streams.push(stream);
      return stream;
    },
  };
  return s;
}

/** The panel's view of it: the reducer fed by the watcher. */
function panel(srv: ReturnType<typeof server>) {
  let state: PreviewState = previewReducer(initialPreviewState, { type: "reset", hasProject: true, running: true });
  const events: PreviewEvent["type"][] = [];
  const watcher = new PreviewWatcher("http://localhost:4100", srv.deps, (e) => {
    events.push(e.type);
    state = previewReducer(state, e);
  });
  return { watcher, events, state: () => state };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the preview state machine", () => {
  it.each([
    { hasProject: false, running: false, status: "idle" },
    { hasProject: true, running: false, status: "stopped" },
    { hasProject: true, running: true, status: "starting" },
  ])("resets to $status (project: $hasProject, running: $running)", ({ hasProject, running, status }) => {
    const ready: PreviewState = { status: "ready", frameVersion: 3 };
    expect(previewReducer(ready, { type: "reset", hasProject, running }).status).toBe(status);
  });

  it("ignores events that do not belong to the current state", () => {
    const stopped: PreviewState = { status: "stopped", frameVersion: 0 };
    for (const type of ["answered", "streamLost", "back", "refresh"] as const) {
      expect(previewReducer(stopped, { type })).toBe(stopped);
    }
  });
});

describe("watching the development server", () => {
  it("polls the address every 500 ms without reading it until it answers, then opens /_reload", async () => {
    const srv = server();
    const p = panel(srv);
    p.watcher.start();
    await vi.advanceTimersByTimeAsync(1600);
    expect(p.state().status).toBe("starting");
    expect(srv.requests).toHaveLength(4);
    expect(srv.requests.every((r) => r.url === "http://localhost:4100" && r.mode === "no-cors")).toBe(true);

    srv.up = true;
    await vi.advanceTimersByTimeAsync(500);
    expect(p.state()).toEqual({ status: "ready", frameVersion: 0 });
    expect(srv.streams.map((s) => s.url)).toEqual(["http://localhost:4100/_reload"]);
    const count = srv.requests.length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(srv.requests).toHaveLength(count);
    p.watcher.dispose();
  });

  it("after a lost stream polls /_reload until the server is back, reloads the frame and opens a new stream", async () => {
    const srv = server();
    srv.up = true;
    const p = panel(srv);
    p.watcher.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(p.state().status).toBe("ready");

    srv.up = false;
    srv.streams[0].fail();
    expect(srv.streams[0].closed).toBe(true);
    expect(p.state().status).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(1000);
    expect(srv.requests.slice(1).every((r) => r.url === "http://localhost:4100/_reload")).toBe(true);
    expect(p.state().status).toBe("reconnecting");

    srv.up = true;
    await vi.advanceTimersByTimeAsync(500);
    expect(p.state()).toEqual({ status: "ready", frameVersion: 1 });
    expect(srv.streams).toHaveLength(2);
    expect(p.events).toEqual(["answered", "streamLost", "back"]);

    // A second restart reloads once more.
    srv.streams[1].fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(p.state()).toEqual({ status: "ready", frameVersion: 2 });
    p.watcher.dispose();
  });

  it("stops polling and closes the stream when disposed", async () => {
    const srv = server();
    srv.up = true;
    const p = panel(srv);
    p.watcher.start();
    await vi.advanceTimersByTimeAsync(0);
    p.watcher.dispose();
    expect(srv.streams[0].closed).toBe(true);
    srv.streams[0].fail();
    const count = srv.requests.length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(srv.requests).toHaveLength(count);
    expect(p.state().status).toBe("ready");
  });
});
