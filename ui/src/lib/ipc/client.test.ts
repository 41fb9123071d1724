// @vitest-environment node
// The client against a real WebSocket server on loopback that speaks the backend's frame format.
import { afterEach, describe, expect, it, vi } from "vitest";
import WebSocket, { WebSocketServer } from "ws";
import { IpcClient, IpcError } from "./client";

interface Server {
  wss: WebSocketServer;
  url: string;
  sockets: WebSocket[];
  frames: Record<string, unknown>[];
  onCall?: (msg: { id: number; cmd: string; args: unknown }, ws: WebSocket) => void;
}

async function startServer(port = 0): Promise<Server> {
  const wss = new WebSocketServer({ host: "127.0.0.1", port });
  await new Promise<void>((r) => wss.once("listening", () => r()));
  const addr = wss.address() as { port: number };
  const server: Server = { wss, url: `ws://127.0.0.1:${addr.port}/ipc?token=abc`, sockets: [], frames: [] };
  wss.on("connection", (ws, req) => {
    if (!req.url?.endsWith("token=abc")) {
      ws.close(1008);
      return;
    }
    server.sockets.push(ws);
    ws.on("message", (raw) => {
      const msg = JSON.parse(String(raw));
      server.frames.push(msg);
      server.onCall?.(msg, ws);
    });
  });
  return server;
}

function stop(server: Server) {
  return new Promise<void>((r) => {
    for (const s of server.sockets) s.terminate();
    server.wss.close(() => r());
  });
}

const open: Server[] = [];
const clients: IpcClient[] = [];
afterEach(async () => {
  clients.splice(0).forEach((c) => c.dispose());
  await Promise.all(open.splice(0).map(stop));
});

function client(url: string, opts: Partial<ConstructorParameters<typeof IpcClient>[0]> = {}) {
  const c = new IpcClient({
    url,
    createSocket: (u) => new WebSocket(u) as never,
    reconnectDelaysMs: [20, 40],
    ...opts,
  });
  clients.push(c);
  return c;
}

const waitFor = async (cond: () => boolean, ms = 2000) => {
  const start = Date.now();
  while (!cond()) {
    if (Date.now() - start > ms) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 5));
  }
};

describe("IpcClient", () => {
  it("sends calls with increasing ids and matches replies that arrive out of order", async () => {
    const server = await startServer();
    open.push(server);
    const held: { id: number; ws: WebSocket }[] = [];
    server.onCall = (msg, ws) => {
      held.push({ id: msg.id, ws });
      if (held.length === 3) {
        // Answer in reverse order, with each reply form of the contract.
        held[2].ws.send(JSON.stringify({ id: held[2].id, ok: null }));
        held[1].ws.send(JSON.stringify({ id: held[1].id, error: { type: "NotFound", message: "no such project" } }));
        held[0].ws.send(JSON.stringify({ id: held[0].id, ok: [{ id: "p1" }] }));
      }
    };
    const c = client(server.url);
    const a = c.invoke("list_projects");
    const b = c.invoke("delete_project", { id: "x" });
    const d = c.invoke("stop_go_server", { id: "y" });
    await expect(a).resolves.toEqual([{ id: "p1" }]);
    await expect(b).rejects.toEqual({ type: "NotFound", message: "no such project" });
    await expect(d).resolves.toBeNull();
    expect(server.frames).toEqual([
      { id: 1, cmd: "list_projects", args: {} },
      { id: 2, cmd: "delete_project", args: { id: "x" } },
      { id: 3, cmd: "stop_go_server", args: { id: "y" } },
    ]);
  });

  it("rejects with the plain text of a shell rejection, not an Error", async () => {
    const server = await startServer();
    open.push(server);
    server.onCall = (msg, ws) =>
      ws.send(JSON.stringify({ id: msg.id, error: `command \`${msg.cmd}\` is not available in this build` }));
    const c = client(server.url);
    const err = await c.invoke("run_setup").catch((e) => e);
    expect(err).toBe("command `run_setup` is not available in this build");
  });

  it("dispatches events to every listener of the name until it unsubscribes", async () => {
    const server = await startServer();
    open.push(server);
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const c = client(server.url);
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const off = c.listen("setup-progress", (p) => seen.push(p));
    c.listen("setup-progress", (p) => other.push(p));
    c.listen("confirm-quit", () => {
      throw new Error("a failing listener must not stop the others");
    });
    await waitFor(() => c.state === "open" && server.sockets.length === 1);
    const ws = server.sockets[0];
    ws.send(JSON.stringify({ event: "confirm-quit", payload: null }));
    ws.send(JSON.stringify({ event: "setup-progress", payload: { current_step: 2, progress: 0.5 } }));
    ws.send(JSON.stringify({ event: "deploy-log", payload: { job_id: "j", line: "x" } }));
    await waitFor(() => seen.length === 1);
    off();
    ws.send(JSON.stringify({ event: "setup-progress", payload: { current_step: 3, progress: 1 } }));
    await waitFor(() => other.length === 2);
    expect(seen).toEqual([{ current_step: 2, progress: 0.5 }]);
    expect(other).toEqual([
      { current_step: 2, progress: 0.5 },
      { current_step: 3, progress: 1 },
    ]);
    expect(consoleError).toHaveBeenCalledTimes(1);
  });

  it("hands byte events to their listeners as the exact bytes, and acknowledges on the open socket", async () => {
    const server = await startServer();
    open.push(server);
    const c = client(server.url);
    const got: Uint8Array[] = [];
    c.listen("pty-output-a", (p) => got.push(p as Uint8Array));
    await waitFor(() => c.state === "open" && server.sockets.length === 1);
    const frame = (kind: number, name: string, bytes: number[]) =>
      Buffer.from([kind, name.length, ...Buffer.from(name), ...bytes]);
    const ws = server.sockets[0];
    ws.send(frame(1, "pty-output-b", [1]));
    ws.send(frame(3, "pty-output-a", [2]));
    ws.send(Buffer.from([1, 200, 65]));
    ws.send(frame(1, "pty-output-a", [0x41, 0xff, 0xfe, 0xe2, 0x82]));
    ws.send(frame(1, "pty-output-a", []));
    await waitFor(() => got.length === 2);
    expect(got.map((b) => Array.from(b))).toEqual([[0x41, 0xff, 0xfe, 0xe2, 0x82], []]);
    expect(got[0]).toBeInstanceOf(Uint8Array);

    c.acknowledge("pty-output-a", 5);
    c.acknowledge("pty-output-a", 0);
    c.acknowledge("pty-output-a", 7);
    await waitFor(() => server.frames.length === 2);
    expect(server.frames).toEqual([
      { ack: "pty-output-a", bytes: 5 },
      { ack: "pty-output-a", bytes: 7 },
    ]);
  });

  it("hands line events to their listeners as the header's members with the line's bytes, dropping malformed frames", async () => {
    const server = await startServer();
    open.push(server);
    const c = client(server.url);
    const got: { session_id?: string; line: Uint8Array }[] = [];
    c.listen("chat-event-s", (p) => got.push(p as (typeof got)[number]));
    await waitFor(() => c.state === "open" && server.sockets.length === 1);
    const lineFrame = (name: string, header: string, line: string, headerLength = Buffer.byteLength(header)) =>
      Buffer.concat([
        Buffer.from([2, name.length]),
        Buffer.from(name),
        Buffer.from([headerLength >> 8, headerLength & 0xff]),
        Buffer.from(header),
        Buffer.from(line),
      ]);
    const ws = server.sockets[0];
    const long = `{"type":"assistant","text":"${"é".repeat(40_000)}"}`;
    ws.send(lineFrame("chat-event-s", '{"session_id":"s"}', '{"type":"result"}'));
    ws.send(lineFrame("chat-event-s", '{"session_id":"s"}', "x", 400)); // header longer than the frame
    ws.send(lineFrame("chat-event-s", "not json", "x"));
    ws.send(lineFrame("chat-event-s", "[1]", "x"));
    ws.send(Buffer.from([2, 12, ...Buffer.from("chat-event-s"), 0])); // cut inside the header's length
    ws.send(lineFrame("chat-event-s", '{"session_id":"s"}', long));
    ws.send(lineFrame("chat-event-s", "{}", ""));
    await waitFor(() => got.length === 3);
    const text = new TextDecoder();
    expect(got.map((p) => ({ ...p, line: text.decode(p.line) }))).toEqual([
      { session_id: "s", line: '{"type":"result"}' },
      { session_id: "s", line: long },
      { line: "" },
    ]);
    expect(got[1].line).toBeInstanceOf(Uint8Array);
  });

  it("queues calls made before the socket is open and sends them once it is", async () => {
    const server = await startServer();
    open.push(server);
    server.onCall = (msg, ws) => ws.send(JSON.stringify({ id: msg.id, ok: msg.cmd }));
    const c = client(server.url);
    expect(c.state).toBe("connecting");
    await expect(Promise.all([c.invoke("check_setup"), c.invoke("auth_get_session")])).resolves.toEqual([
      "check_setup",
      "auth_get_session",
    ]);
  });

  it("fails a call in flight when the socket drops, then reconnects and serves new calls", async () => {
    const server = await startServer();
    open.push(server);
    let answer = false;
    server.onCall = (msg, ws) => {
      if (answer) ws.send(JSON.stringify({ id: msg.id, ok: "pong" }));
      else ws.terminate();
    };
    const c = client(server.url);
    const events: unknown[] = [];
    c.listen("confirm-quit", (p) => events.push(p));
    const lost = await c.invoke("list_projects").catch((e) => e);
    expect(lost).toBeInstanceOf(IpcError);
    answer = true;
    await waitFor(() => c.state === "open");
    await expect(c.invoke("list_projects")).resolves.toBe("pong");
    expect(server.sockets.length).toBe(2);
    // Subscriptions survive the reconnection.
    server.sockets[1].send(JSON.stringify({ event: "confirm-quit", payload: null }));
    await waitFor(() => events.length === 1);
  });

  it("reconnects to a backend that comes back on the same port", async () => {
    const first = await startServer();
    const port = (first.wss.address() as { port: number }).port;
    const c = client(first.url, { reconnectDelaysMs: [30], unavailableMessage: (cmd) => `talven is gone (${cmd})` });
    await waitFor(() => c.state === "open");
    await stop(first);
    await waitFor(() => c.state !== "open");
    // While it is away, calls fail at once with the message meant for people.
    const err = (await c.invoke("list_projects").catch((e) => e)) as IpcError;
    expect(err).toBeInstanceOf(IpcError);
    expect(err.message).toBe("talven is gone (list_projects)");
    const second = await startServer(port);
    open.push(second);
    second.onCall = (msg, ws) => ws.send(JSON.stringify({ id: msg.id, ok: true }));
    await waitFor(() => c.state === "open");
    await expect(c.invoke("check_setup")).resolves.toBe(true);
  });

  it("after a lost connection, stops for good once the backend refuses the token", async () => {
    const first = await startServer();
    let probes = 0;
    const c = client(first.url, {
      reconnectDelaysMs: [20],
      probe: async () => {
        probes++;
        return "refused";
      },
    });
    await waitFor(() => c.state === "open");
    await stop(first);
    await waitFor(() => c.state === "refused");
    expect(probes).toBe(1);
    await expect(c.invoke("list_projects")).rejects.toBeInstanceOf(IpcError);
  });

  it("keeps trying a backend that is unreachable, failing calls at once meanwhile", async () => {
    const first = await startServer();
    let probes = 0;
    const c = client(first.url, {
      reconnectDelaysMs: [20],
      probe: async () => {
        probes++;
        return "unreachable";
      },
    });
    await waitFor(() => c.state === "open");
    await stop(first);
    await waitFor(() => probes >= 3);
    expect(["closed", "connecting"]).toContain(c.state);
    await expect(c.invoke("list_projects")).rejects.toBeInstanceOf(IpcError);
  });

  it("fails a waiting call with a page-side error when no backend answers in time", async () => {
    const c = client("ws://127.0.0.1:1/ipc?token=abc", { connectWaitMs: 100 });
    const err = (await c.invoke("check_setup").catch((e) => e)) as IpcError;
    expect(err).toBeInstanceOf(IpcError);
    expect(String(err.message)).toContain("check_setup");
  });

  it("is refused by a server that rejects its token and keeps failing calls as page errors", async () => {
    const server = await startServer();
    open.push(server);
    const c = client(server.url.replace("token=abc", "token=wrong"), { connectWaitMs: 150 });
    await expect(c.invoke("list_projects")).rejects.toBeInstanceOf(IpcError);
  });
});
