// One WebSocket to the backend carries every command call, its reply and every backend event.
// Calls carry increasing ids and replies are matched by id; events go to the listeners of their name.
// When the socket drops, the client reconnects with a growing delay. Calls made before the first
// connection wait for it (up to a limit); calls made after the connection was lost fail at once, so a
// person is told that talven is unreachable instead of watching a button spin for minutes. Each failed
// attempt asks the probe whether the backend is gone or answers but refuses this page's token (it was
// restarted with a new one); a refused token is final and ends the reconnecting.
//
// Byte streams (terminal output) arrive as binary frames: 1, the event name's length, the name, the
// bytes. Their listeners get the bytes as a Uint8Array view of the frame, never decoded to text, and
// acknowledge what they have consumed (`acknowledge`), which paces the backend. Line events (the agent's
// output lines) arrive as binary frames too: 2, the name's length, the name, the header's length (two
// bytes, big-endian), the header (the payload without `line`, as JSON), the line. Their listeners get the
// header's members with `line` as a Uint8Array view of the frame: a long turn sends thousands of lines of
// hundreds of kilobytes each, and the chat view decodes only the one each animation frame shows.
// See docs/ipc.md.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** What the rest of the page needs from the bridge; tests substitute their own. */
export interface Transport {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  /** Tells the backend that `bytes` more of the byte stream `event` have been consumed. */
  acknowledge?(event: string, bytes: number): void;
}

/** First byte of a binary frame that carries a byte event. */
export const BYTE_EVENT_FRAME = 1;
/** First byte of a binary frame that carries a line event. */
export const LINE_EVENT_FRAME = 2;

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

/**
 * connecting: first attempt, or a retry in progress; open; closed: lost, waiting to retry;
 * refused: the backend answers but no longer accepts this page's token; ended: closed on purpose.
 */
export type ConnectionState = "connecting" | "open" | "closed" | "refused" | "ended";

/** What a failed connection attempt says about the backend. */
export type ProbeResult = "refused" | "reachable" | "unreachable";

interface WebSocketLike {
  readyState: number;
  binaryType?: string;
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
  /** How long a call made before the first connection may wait for it before it fails. */
  connectWaitMs?: number;
  /** Asked after each failed attempt whether the backend is gone or refuses the token. */
  probe?: () => Promise<ProbeResult>;
  /** The text of the error a call gets while the backend cannot be reached. */
  unavailableMessage?: (cmd: string) => string;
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
const nameDecoder = new TextDecoder();

export class IpcClient implements Transport {
  private readonly url: string;
  private readonly createSocket: WebSocketFactory;
  private readonly reconnectDelays: number[];
  private readonly connectWaitMs: number;
  private readonly probe?: () => Promise<ProbeResult>;
  private readonly unavailableMessage: (cmd: string) => string;
  private everOpened = false;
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
    this.reconnectDelays = options.reconnectDelaysMs ?? [250, 500, 1000, 2000];
    this.connectWaitMs = options.connectWaitMs ?? 30000;
    this.probe = options.probe;
    this.unavailableMessage = options.unavailableMessage ?? ((cmd) => `The backend cannot be reached (command \`${cmd}\`)`);
    this.connect();
  }

  get state(): ConnectionState {
    return this._state;
  }

  onStateChange(handler: (s: ConnectionState) => void): Unlisten {
    this.stateListeners.add(handler);
    return () => this.stateListeners.delete(handler);
  }

  /** True once a connection has been open; from then on a lost connection fails calls at once. */
  get hasConnected(): boolean {
    return this.everOpened;
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (this.disposed) return Promise.reject(new IpcError("The backend connection is closed"));
    if (this._state === "refused" || (this.everOpened && this._state !== "open")) {
      return Promise.reject(new IpcError(this.unavailableMessage(cmd)));
    }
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
            reject(new IpcError(this.unavailableMessage(cmd)));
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

  /**
   * Acknowledges `bytes` more of a byte stream. Sent only on an open socket: after a reconnection the
   * backend no longer counts what the lost socket carried.
   */
  acknowledge(event: string, bytes: number): void {
    if (bytes <= 0 || !this.socket || this.socket.readyState !== OPEN) return;
    this.socket.send(JSON.stringify({ ack: event, bytes }));
  }

  /** Closes the socket for good and fails every call still waiting. */
  dispose(): void {
    this.stop("closed");
  }

  /** Stops for good because the backend went away on purpose (it quit); no reconnecting. */
  end(): void {
    this.stop("ended");
  }

  private stop(final: ConnectionState): void {
    if (this.disposed) return;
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
    this.setState(final);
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
    socket.binaryType = "arraybuffer";
    let opened = false;
    socket.onopen = () => {
      opened = true;
      this.everOpened = true;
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
      // Calls that were waiting for this socket cannot be sent now: once connected, nobody waits.
      if (this.everOpened) this.failUnsent();
      this.failedAttempts++;
      if (opened || !this.probe) {
        this.scheduleReconnect();
        return;
      }
      this.setState("closed");
      void this.probe().then(
        (result) => {
          if (this.disposed || this.socket) return;
          if (result === "refused") this.refuse();
          else this.scheduleReconnect();
        },
        () => this.scheduleReconnect(),
      );
    };
  }

  private refuse() {
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.setState("refused");
    for (const [id, call] of this.pending) {
      if (call.waitTimer) clearTimeout(call.waitTimer);
      this.pending.delete(id);
      call.reject(new IpcError(this.unavailableMessage(call.cmd)));
    }
  }

  private failUnsent() {
    for (const [id, call] of this.pending) {
      if (call.sent) continue;
      if (call.waitTimer) clearTimeout(call.waitTimer);
      this.pending.delete(id);
      call.reject(new IpcError(this.unavailableMessage(call.cmd)));
    }
  }

  private scheduleReconnect() {
    if (this.disposed || this.reconnectTimer) return;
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
    if (data instanceof ArrayBuffer) return this.handleBytes(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) return this.handleBytes(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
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
    if (typeof m.event === "string") this.deliver(m.event, m.payload === undefined ? null : m.payload);
  }

  private handleBytes(frame: Uint8Array) {
    if (frame.length < 2 || frame.length < 2 + frame[1]) return;
    const name = nameDecoder.decode(frame.subarray(2, 2 + frame[1]));
    if (frame[0] === BYTE_EVENT_FRAME) return this.deliver(name, frame.subarray(2 + frame[1]));
    if (frame[0] !== LINE_EVENT_FRAME) return;
    const at = 2 + frame[1];
    if (frame.length < at + 2) return;
    const headEnd = at + 2 + ((frame[at] << 8) | frame[at + 1]);
    if (frame.length < headEnd) return;
    let header: unknown;
    try {
      header = JSON.parse(nameDecoder.decode(frame.subarray(at + 2, headEnd)));
    } catch {
      return;
    }
    if (!header || typeof header !== "object" || Array.isArray(header)) return;
    this.deliver(name, { ...header, line: frame.subarray(headEnd) });
  }

  private deliver(event: string, payload: unknown) {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (err) {
        console.error(`[ipc] listener of ${event} failed`, err);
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
