// The terminal figures' page, served by `talven --serve` itself (TALVEN_UI_DIR) so it is the backend's
// own origin. It follows the application's terminal data path: one WebSocket asking for bytes
// (`binary=1`), output written to xterm.js as the bytes received (JSON arrays from a backend that sends
// those), each chunk acknowledged once xterm.js has parsed it. bench/figures/terminal.mjs drives it.
import { Terminal } from "./xterm.mjs";

const OPTIONS = { fontSize: 13, fontFamily: 'Menlo, Monaco, "Courier New", monospace', cursorBlink: true, cols: 120, rows: 40 };
const enc = new TextEncoder();
const token = new URLSearchParams(location.hash.slice(1)).get("token");

let socket;
let nextId = 1;
const replies = new Map();
const listeners = new Map();

function connect() {
  return new Promise((resolve, reject) => {
    socket = new WebSocket(`ws://${location.host}/ipc?token=${encodeURIComponent(token)}&binary=1`);
    socket.binaryType = "arraybuffer";
    socket.onopen = () => resolve();
    socket.onerror = () => reject(new Error("socket failed"));
    socket.onclose = () => {
      window.socketLostAt = performance.now();
      for (const settle of replies.values()) settle({ error: "socket closed" });
      replies.clear();
    };
    socket.onmessage = (ev) => {
      if (ev.data instanceof ArrayBuffer) {
        const f = new Uint8Array(ev.data);
        if (f[0] !== 1) return;
        const name = new TextDecoder().decode(f.subarray(2, 2 + f[1]));
        listeners.get(name)?.(f.subarray(2 + f[1]));
        return;
      }
      const m = JSON.parse(ev.data);
      if (typeof m.id === "number") {
        replies.get(m.id)?.(m);
        replies.delete(m.id);
      } else if (typeof m.event === "string" && Array.isArray(m.payload)) {
        listeners.get(m.event)?.(Uint8Array.from(m.payload));
      }
    };
  });
}

function call(cmd, args) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    if (socket.readyState !== WebSocket.OPEN) return reject(new Error("socket closed"));
    replies.set(id, (m) => ("error" in m ? reject(new Error(JSON.stringify(m.error))) : resolve(m.ok)));
    socket.send(JSON.stringify({ id, cmd, args }));
  });
}

const ack = (event, bytes) => socket.readyState === WebSocket.OPEN && socket.send(JSON.stringify({ ack: event, bytes }));
const type = (id, text) => call("write_pty", { ptyId: id, data: Array.from(enc.encode(text)) });

function newTerminal() {
  const host = document.createElement("div");
  host.className = "host";
  document.getElementById("terms").replaceChildren(host);
  const term = new Terminal(OPTIONS);
  term.open(host);
  return term;
}

const contains = (bytes, needle) => {
  const n = enc.encode(needle);
  outer: for (let i = 0; i + n.length <= bytes.length; i++) {
    for (let j = 0; j < n.length; j++) if (bytes[i + j] !== n[j]) continue outer;
    return true;
  }
  return false;
};

/** A terminal of the backend shown in a fresh xterm.js; `onChunk(bytes, parsedAt)` sees every chunk once parsed. */
async function openPty(onChunk) {
  const term = newTerminal();
  const id = `pty-bench-${crypto.randomUUID()}`;
  const event = `pty-output-${id}`;
  let prompt;
  const prompted = new Promise((r) => (prompt = r));
  const show = (name) => (bytes) => {
    term.write(bytes, () => {
      ack(name, bytes.length);
      prompt();
      onChunk?.(bytes, performance.now());
    });
  };
  listeners.set(event, show(event));
  const created = await call("create_pty", { projectId: "bench", projectPath: window.benchDir, rows: 40, cols: 120, ptyId: id });
  if (created !== id) {
    // A backend that names its terminals itself: its prompt may have gone by unseen.
    listeners.delete(event);
    listeners.set(`pty-output-${created}`, show(`pty-output-${created}`));
    await type(created, "\n");
  }
  await prompted;
  return { id: created, term, close: () => call("close_pty", { ptyId: created }).then(() => term.dispose()) };
}

/**
 * Bytes/s from a program in the terminal to parsed in xterm.js, and xterm.js's own rate for the same
 * bytes written to a fresh terminal in the page.
 */
window.throughput = async (bytes) => {
  let chunks = [];
  let done;
  const finished = new Promise((r) => (done = r));
  let capturing = false;
  let tail = new Uint8Array(0);
  const pty = await openPty((chunk, at) => {
    if (!capturing) return;
    chunks.push(chunk.slice());
    // The end marker may be cut between two chunks.
    const end = new Uint8Array(tail.length + Math.min(chunk.length, 64));
    end.set(tail);
    end.set(chunk.subarray(chunk.length - Math.min(chunk.length, 64)), tail.length);
    if (contains(end, "END-2")) done(at);
    tail = end.subarray(Math.max(0, end.length - 8));
  });
  await type(pty.id, "stty -echo\n");
  await new Promise((r) => setTimeout(r, 300));
  capturing = true;
  const start = performance.now();
  await type(pty.id, `head -c ${bytes} /dev/urandom | base64; echo END-$((1+1))\n`);
  const end = await finished;
  await pty.close();
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const ours = total / ((end - start) / 1000);

  // The same bytes, fed locally, all at once, in 64 KiB writes.
  const all = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  chunks = [];
  const term = newTerminal();
  await new Promise((r) => term.write("", r));
  const t0 = performance.now();
  const pieces = [];
  for (let i = 0; i < all.length; i += 65536) pieces.push(all.subarray(i, i + 65536));
  await new Promise((r) => pieces.forEach((p, i) => term.write(p, i === pieces.length - 1 ? r : undefined)));
  const reference = total / ((performance.now() - t0) / 1000);
  term.dispose();
  return { bytes: total, ours, reference };
};

const KEYS = "abcdefghijklmnopqrstuvwxz";

/** Types the i-th key; resolves with the time its echo was parsed by xterm.js. */
function echo(pty, i) {
  const key = KEYS[i % KEYS.length];
  const seen = new Promise((r) => (pty.expect = { key: enc.encode(key)[0], resolve: r }));
  type(pty.id, key).catch(() => {});
  return seen;
}

/** Echo latencies of `count` single keys in ms (sent to parsed by xterm.js), one every `everyMs`. */
async function echoes(pty, count, everyMs) {
  const latencies = [];
  for (let i = 0; i < count; i++) {
    const sent = performance.now();
    latencies.push((await echo(pty, i)) - sent);
    await new Promise((r) => setTimeout(r, everyMs));
  }
  return latencies;
}

async function floodPty() {
  const state = {};
  const pty = await openPty((chunk, at) => {
    const want = state.pty?.expect;
    if (want && chunk.includes(want.key)) {
      state.pty.expect = null;
      want.resolve(at);
    }
  });
  state.pty = pty;
  return pty;
}

// The flood, in steps, so the driver can measure the page's heap between them.
let flooding = null;

/** Opens the terminal and answers the idle echo latencies (the reference). */
window.floodOpen = async () => {
  flooding = await floodPty();
  return echoes(flooding, 40, 20);
};

window.floodStart = () => type(flooding.id, "\x15yes\n");

/**
 * Echo latencies of keys typed during the flood until `ms` have passed; `lostAfterMs` when the backend
 * dropped the connection meanwhile (a page too far behind is disconnected).
 */
window.floodEchoes = async (ms) => {
  const start = performance.now();
  const during = [];
  let key = 0;
  while (performance.now() < start + ms) {
    const sent = performance.now();
    const seen = echo(flooding, key++);
    const lost = new Promise((r) => {
      const check = setInterval(() => window.socketLostAt && (clearInterval(check), r(null)), 100);
      seen.finally(() => clearInterval(check));
    });
    const at = await Promise.race([seen, lost]);
    if (at === null) return { during, lostAfterMs: window.socketLostAt - start };
    during.push(at - sent);
    await new Promise((r) => setTimeout(r, 150));
  }
  return { during };
};

window.floodStop = async () => {
  try {
    await type(flooding.id, "\x03");
    await flooding.close();
  } catch {
    // the connection is gone
  }
  flooding = null;
};

await connect();
window.benchReady = true;
