// One WebSocket to the backend carries every command call, its reply and every backend event.
// Calls carry increasing ids and replies are matched by id; events go to the listeners of their name.
// When the socket drops, the client reconnects with a growing delay; calls made meanwhile wait for
// the new socket (up to a limit) instead of failing at once.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** What the rest of the page needs from the bridge; tests substitute their own. */
export interface Transport {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
}

/**
 * A failure of the bridge itself (no token, backend unreachable, socket lost during a call).
 * It is a script error, so the command facade rethrows it instead of turning it into a result.
 */
export class IpcError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "IpcError";
  }
}

export type ConnectionState = "connecting" | "open" | "closed";

interface WebSocketLike {
  readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  send(data: string): void;
  close(): void;
}

export type WebSocketFactory = (url: string) => WebSocketLike;

export interface IpcClientOptions {
  url: string;
  createSocket?: WebSocketFactory;
  /** Delays before successive reconnection attempts; the last one repeats. */
  reconnectDelaysMs?: number[];
  /** How long a call may wait for a connection before it fails. */
  connectWaitMs?: number;
}

interface PendingCall {
  cmd: string;
  frame: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
  sent: boolean;
  waitTimer?: ReturnType<typeof setTimeout>;
}

const OPEN = 1;

export class IpcClient implements Transport {
  private readonly url: string;
  private readonly createSocket: WebSocketFactory;
  private readonly reconnectDelays: number[];
  private readonly connectWaitMs: number;
  private socket: WebSocketLike | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly listeners = new Map<string, Set<EventHandler>>();
  private readonly stateListeners = new Set<(s: ConnectionState) => void>();
  private failedAttempts = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;
  private _state: ConnectionState = "closed";

  constructor(options: IpcClientOptions) {
    this.url = options.url;
    this.createSocket =
      options.createSocket ?? ((url) => new WebSocket(url) as unknown as WebSocketLike);
    this.reconnectDelays = options.reconnectDelaysMs ?? [250, 500, 1000, 2000, 5000];
    this.connectWaitMs = options.connectWaitMs ?? 30000;
    this.connect();
  }

  get state(): ConnectionState {
    return this._state;
  }

  onStateChange(handler: (s: ConnectionState) => void): Unlisten {
    this.stateListeners.add(handler);
    return () => this.stateListeners.delete(handler);
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (this.disposed) return Promise.reject(new IpcError("The backend connection is closed"));
    const id = this.nextId++;
    const frame = JSON.stringify({ id, cmd, args });
    return new Promise((resolve, reject) => {
      const call: PendingCall = { cmd, frame, resolve, reject, sent: false };
      this.pending.set(id, call);
      if (this.socket && this.socket.readyState === OPEN) {
        this.send(call);
      } else {
        call.waitTimer = setTimeout(() => {
          if (!call.sent && this.pending.delete(id)) {
            reject(new IpcError(`The backend cannot be reached (command \`${cmd}\`)`));
          }
        }, this.connectWaitMs);
      }
    });
  }

  listen(event: string, handler: EventHandler): Unlisten {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    // Wrap so that the same handler subscribed twice is two subscriptions, each removable once.
    const entry: EventHandler = (p) => handler(p);
    set.add(entry);
    return () => {
      const s = this.listeners.get(event);
      if (!s) return;
      s.delete(entry);
      if (s.size === 0) this.listeners.delete(event);
    };
  }

  /** Closes the socket for good and fails every call still waiting. */
  dispose(): void {
    this.disposed = true;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    const s = this.socket;
    this.socket = null;
    if (s) {
      s.onclose = s.onerror = s.onmessage = s.onopen = null;
      s.close();
    }
    this.failAll(() => new IpcError("The backend connection is closed"));
    this.setState("closed");
  }

  private setState(s: ConnectionState) {
    if (this._state === s) return;
    this._state = s;
    for (const h of [...this.stateListeners]) h(s);
  }

  private connect() {
    if (this.disposed) return;
    this.setState("connecting");
    let socket: WebSocketLike;
    try {
      socket = this.createSocket(this.url);
    } catch {
      this.failedAttempts++;
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      this.failedAttempts = 0;
      this.setState("open");
      for (const call of this.pending.values()) if (!call.sent) this.send(call);
    };
    socket.onmessage = (ev) => this.handleFrame(ev.data);
    socket.onerror = () => {
      // A close event always follows; reconnection is handled there.
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      // A call already sent may or may not have run; its reply is lost with the socket.
      for (const [id, call] of this.pending) {
        if (call.sent) {
          this.pending.delete(id);
          call.reject(new IpcError(`The backend connection was lost during \`${call.cmd}\``));
        }
      }
      this.failedAttempts++;
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect() {
    if (this.disposed) return;
    this.setState("closed");
    const i = Math.min(Math.max(this.failedAttempts - 1, 0), this.reconnectDelays.length - 1);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, this.reconnectDelays[i]);
  }

  private send(call: PendingCall) {
    if (call.waitTimer) clearTimeout(call.waitTimer);
    call.waitTimer = undefined;
    call.sent = true;
    this.socket!.send(call.frame);
  }

  private handleFrame(data: unknown) {
    if (typeof data !== "string") return;
    let msg: unknown;
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    if (!msg || typeof msg !== "object") return;
    const m = msg as Record<string, unknown>;
    if (typeof m.id === "number") {
      const call = this.pending.get(m.id);
      if (!call) return;
      this.pending.delete(m.id);
      if ("error" in m) call.reject(m.error);
      else call.resolve(m.ok === undefined ? null : m.ok);
      return;
    }
    if (typeof m.event === "string") {
      const set = this.listeners.get(m.event);
      if (!set) return;
      for (const handler of [...set]) {
        try {
          handler(m.payload === undefined ? null : m.payload);
        } catch (err) {
          console.error(`[ipc] listener of ${m.event} failed`, err);
        }
      }
    }
  }

  private failAll(makeError: () => Error) {
    for (const call of this.pending.values()) {
      if (call.waitTimer) clearTimeout(call.waitTimer);
      call.reject(makeError());
    }
    this.pending.clear();
  }
}
