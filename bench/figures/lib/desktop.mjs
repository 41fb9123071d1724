// What the window figures share: a private X server whose screen is a file, launching a program on it,
// telling when its first screen has settled, and the memory of a process and all its descendants.
//
// "Settled first screen" is read from the screen itself, the same way for every program: Xvfb keeps its
// frame buffer in a file (-fbdir), which is read every few milliseconds and compared with the previous
// read. A change of more than SIGNIFICANT_PIXELS pixels is a paint (a text caret blinking is not); the
// first screen has settled at the last paint that is followed by QUIET_MS without another one. The
// figure is the time from spawning the program to that last paint.
import { spawn } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const buildDir = resolve(process.env.TALVEN_BUILD_DIR ?? join(repoRoot, "build"));
export const benchOut = resolve(process.env.BENCH_OUT ?? join(repoRoot, "build", "bench-out"));

export const SCREEN = { width: 1280, height: 800 };
const SIGNIFICANT_PIXELS = 400;
const QUIET_MS = Number(process.env.BENCH_QUIET_MS ?? 2000);
const POLL_MS = 15;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function scratchDir(prefix) {
  return mkdtempSync(join(process.env.BENCH_TMP ?? tmpdir(), `talven-bench-${prefix}-`));
}

/** Waits for `check()` to give a truthy value, polling, up to `ms`. */
export async function until(what, check, ms = 60000, every = 50) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

/** A private X server (1280×800, 24 bit, black root) whose frame buffer is a file in `dir`; it picks a free display itself. */
export async function startXvfb(dir) {
  const fbdir = join(dir, "fb");
  mkdirSync(fbdir, { recursive: true });
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-fbdir", fbdir, "-nolisten", "tcp", "-br", "-noreset"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  let out = "";
  child.stdio[3].on("data", (c) => (out += c.toString()));
  const number = await until("Xvfb's display number", () => (child.exitCode !== null ? "exit" : /\d+\n/.test(out) && out.trim()), 20000);
  if (number === "exit") throw new Error("Xvfb could not start");
  return {
    display: `:${number}`,
    fbFile: join(fbdir, "Xvfb_screen0"),
    stop: async () => {
      if (child.exitCode !== null) return;
      const gone = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await gone;
    },
  };
}

/** The environment both programs run in: software rendering, no compositing, no desktop session. */
export function desktopEnv(display, home) {
  for (const d of [".config", ".cache", ".local/share", "run"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  return {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    DISPLAY: display,
    GDK_BACKEND: "x11",
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    LIBGL_ALWAYS_SOFTWARE: "1",
    NO_AT_BRIDGE: "1",
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_RUNTIME_DIR: join(home, "run"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, "run", "no-session-bus")}`,
  };
}

/** Watches the screen file; resolves with the milliseconds from `t0` to the last paint of a settled screen. */
/**
 * What talven needs to start as a returning user with nothing reachable: its own folders, no opener,
 * the template from this checkout, and every outside service on a closed port (`dead`).
 */
export function talvenEnv({ dataDir, logs, home, dead }) {
  return {
    TALVEN_DATA_DIR: dataDir,
    TALVEN_LOG_DIR: logs,
    TALVEN_HOME: home,
    TALVEN_OPENER: "/bin/true",
    TALVEN_RESOURCE_DIR: join(repoRoot, "workspace-go"),
    TALVEN_SERVICE_API_BASE: dead,
    TALVEN_GO_DOWNLOAD_BASE: dead,
    TALVEN_NODE_DOWNLOAD_BASE: dead,
    TALVEN_KO_DOWNLOAD_BASE: dead,
    ...(process.env.TALVEN_UI_DIR ? { TALVEN_UI_DIR: process.env.TALVEN_UI_DIR } : {}),
  };
}

export async function waitForSettledScreen(fbFile, t0, { deadlineMs = 90000, alive = () => true, paints = [], frames = null } = {}) {
  const fd = openSync(fbFile, "r");
  try {
    const size = readFileSync(fbFile).length;
    const bufs = [Buffer.alloc(size), Buffer.alloc(size)];
    const views = bufs.map((b) => new Uint32Array(b.buffer, b.byteOffset, size >> 2));
    let p = 0;
    readSync(fd, bufs[p], 0, size, 0);
    let lastPaint = null;
    for (;;) {
      await sleep(POLL_MS);
      const now = performance.now();
      const c = 1 - p;
      readSync(fd, bufs[c], 0, size, 0);
      const [prev, cur] = [views[p], views[c]];
      p = c;
      let changed = 0;
      for (let i = 0; i < cur.length; i++) if (cur[i] !== prev[i] && ++changed > SIGNIFICANT_PIXELS) break;
      if (changed > SIGNIFICANT_PIXELS) {
        lastPaint = now;
        paints.push(Math.round(now - t0));
        frames?.push({ ms: Math.round(now - t0), pixels: Buffer.from(bufs[c]) });
      }
      if (lastPaint !== null && now - lastPaint >= QUIET_MS) return lastPaint - t0;
      if (now - t0 > deadlineMs) throw new Error("the screen did not settle");
      if (!alive()) throw new Error("the program ended before its screen settled");
    }
  } finally {
    closeSync(fd);
  }
}

/** Waits until the screen shows nothing but the black root window (the last program's window is gone). */
export async function waitForBlankScreen(fbFile) {
  const { width, height } = SCREEN;
  await until("a blank screen", () => {
    const file = readFileSync(fbFile);
    const copy = Buffer.from(file.subarray(file.length - width * height * 4));
    const pixels = new Uint32Array(copy.buffer, copy.byteOffset, width * height);
    return pixels.every((p) => (p & 0xffffff) === 0);
  }, 20000, 20);
}

/** The screen as it is now, as a PNG file (to look at what was measured). */
export function saveScreen(fbFile, out, file = readFileSync(fbFile)) {
  const { width, height } = SCREEN;
  const pixels = file.subarray(file.length - width * height * 4);
  const rows = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const s = (y * width + x) * 4;
      const d = y * (width * 3 + 1) + 1 + x * 3;
      rows[d] = pixels[s + 2];
      rows[d + 1] = pixels[s + 1];
      rows[d + 2] = pixels[s];
    }
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  writeFileSync(
    out,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", ihdr),
      chunk("IDAT", deflateSync(rows)),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c;
}

function childrenOf() {
  const kids = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  return kids;
}

/** The process and all its descendants. */
export function processTree(pid) {
  const kids = childrenOf();
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    out.push(p);
    queue.push(...(kids.get(p) ?? []));
  }
  return out;
}

/** Summed PSS in MiB of a process tree, with the per-command breakdown. */
export function treePss(pid) {
  let total = 0;
  const parts = {};
  for (const p of processTree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const kb = Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
      const comm = readFileSync(`/proc/${p}/comm`, "utf8").trim();
      total += kb;
      parts[comm] = (parts[comm] ?? 0) + kb;
    } catch {
      // Gone meanwhile.
    }
  }
  return { mib: total / 1024, parts };
}

/** Spawns a program (the clock starts here) and lets it be stopped with its whole tree. */
export function launch(exe, args, env) {
  const t0 = performance.now();
  const child = spawn(exe, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  // A program that cannot be started (missing, not executable) ends the figure with its reason.
  child.on("error", (e) => {
    err += `\n${e.message}`;
  });
  child.stderr.on("data", (c) => {
    err = (err + c.toString()).slice(-4000);
  });
  return {
    t0,
    child,
    stderr: () => err,
    alive: () => child.pid !== undefined && child.exitCode === null && child.signalCode === null,
    /** SIGTERM to the program, then waits until every process of its tree has gone. */
    async stop() {
      if (child.pid === undefined) return;
      const tree = processTree(child.pid);
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
        await gone;
        clearTimeout(timer);
      }
      await until("the program's processes to end", () => tree.every((p) => p === child.pid || !existsSync(`/proc/${p}`)), 20000).catch(() => {
        for (const p of tree) {
          try {
            process.kill(p, "SIGKILL");
          } catch {
            // Already gone.
          }
        }
      });
    },
  };
}

export function median(values) {
  const v = [...values].sort((x, y) => x - y);
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

/** One row of the table (see scripts/bench.sh). */
export function row(name, ours, reference, ratio, goal, pass, note) {
  const fmt = (x) => (typeof x === "number" ? (Number.isInteger(x) ? String(x) : x.toFixed(x < 10 ? 2 : 1)) : String(x));
  console.log(["ROW", name, fmt(ours), fmt(reference), fmt(ratio), goal, pass ? "pass" : "fail", note].join("\t"));
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

/** The talven executable of the build folder. */
export function talvenExe() {
  for (const p of [join(buildDir, "talven"), join(buildDir, "src", "talven")]) if (existsSync(p)) return p;
  throw new Error(`talven is not built in ${buildDir}`);
}

/** The reference program scripts/bench.sh builds. */
export function bareWindowExe() {
  const p = join(benchOut, "bare_window");
  if (!existsSync(p)) throw new Error(`the reference window is not built (${p}); run scripts/bench.sh`);
  return p;
}
