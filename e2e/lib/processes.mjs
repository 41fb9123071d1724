// Starting and stopping the real programs the browser tests run against: `talven --serve` and the
// local account service `talven-service`. Each runs with its own temporary folders and writes a ready
// file once it listens; the tests read the address (and the backend's token) from there.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const buildDir = process.env.TALVEN_BUILD_DIR ? resolve(process.env.TALVEN_BUILD_DIR) : join(repoRoot, "build");

/** Finds an executable by name in the build folder (the CMake layout may nest it). */
export function findExecutable(name) {
  const override = process.env[`${name.toUpperCase().replace(/-/g, "_")}_BIN`];
  if (override) return existsSync(override) ? override : null;
  const queue = [buildDir];
  while (queue.length) {
    const dir = queue.shift();
    let entries;
    try {
      entries = readdirSync(dir, { withFileTypes: true });
    } catch {
      continue;
    }
    for (const e of entries) {
      const p = join(dir, e.name);
      if (e.isDirectory() && !["CMakeFiles", "_deps", "node_modules", "Testing"].includes(e.name)) queue.push(p);
      else if (e.isFile() && e.name === name && (statSync(p).mode & 0o111) !== 0) return p;
    }
  }
  return null;
}

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), `talven-e2e-${prefix}-`));
}

/** A loopback port with nothing listening on it: downloads pointed there fail at once. */
export async function closedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

async function waitForReadyFile(file, child, what, timeoutMs = 20000) {
  const start = Date.now();
  while (Date.now() - start < timeoutMs) {
    if (child.exitCode !== null) throw new Error(`${what} exited with code ${child.exitCode} before it was ready`);
    try {
      const text = readFileSync(file, "utf8");
      if (text.trim()) return JSON.parse(text);
    } catch {
      // Not written yet, or written halfway.
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} did not write its ready file within ${timeoutMs} ms`);
}

function startChild(what, exe, args, env, logFile) {
  const child = spawn(exe, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const output = [];
  const keep = (chunk) => {
    output.push(chunk.toString());
    if (output.length > 400) output.shift();
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  child.output = () => output.join("");
  child.what = what;
  child.logFile = logFile;
  return child;
}

/** Ends a child we started: SIGTERM (the backend's clean shutdown), then SIGKILL if it lingers. */
export async function stopChild(child, timeoutMs = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
  await exited;
  clearTimeout(timer);
}

/** Starts the account service; `state` (sessions, workspaces) seeds its state file first. */
export async function startService({ state } = {}) {
  const exe = findExecutable("talven-service");
  if (!exe) throw new Error(`talven-service is not built (looked in ${buildDir})`);
  const dir = tempDir("service");
  const ready = join(dir, "ready.json");
  if (state) writeFileSync(join(dir, "state.json"), JSON.stringify(state, null, 2), { mode: 0o600 });
  const child = startChild("talven-service", exe, ["--port", "0", "--ready-file", ready, "--state", join(dir, "state.json")], {});
  const info = await waitForReadyFile(ready, child, "talven-service");
  return {
    url: info.url.replace(/\/$/, ""),
    port: info.port,
    child,
    /** `keep`: leave the folders for a restart with `root`. */
    async stop({ keep = false } = {}) {
      await stopChild(child);
      if (!keep) rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Starts `talven --serve` on a fresh AppDataDir. `prepare(dataDir)` may lay files there first.
 * Every download source points at a closed loopback port, so the toolchain setup fails quickly
 * unless the test marks it complete.
 */
export async function startTalven({ serviceUrl, prepare, env = {}, port = 0, root } = {}) {
  const exe = findExecutable("talven");
  if (!exe) throw new Error(`talven is not built (looked in ${buildDir})`);
  // `root`: the folders of an earlier start (stopped with `keep`), for a restart on the same data.
  const dir = root ?? tempDir("app");
  const dataDir = join(dir, "data");
  const home = join(dir, "home");
  const logs = join(dir, "logs");
  for (const d of [dataDir, home, logs]) mkdirSync(d, { recursive: true });
  if (prepare) await prepare(dataDir);
  const dead = `http://127.0.0.1:${await closedPort()}`;
  const ready = join(dir, "ready.json");
  const childEnv = {
    TALVEN_DATA_DIR: dataDir,
    TALVEN_LOG_DIR: logs,
    TALVEN_HOME: home,
    TALVEN_RESOURCE_DIR: join(repoRoot, "workspace-go"),
    TALVEN_SERVICE_API_BASE: serviceUrl ?? dead,
    TALVEN_GO_DOWNLOAD_BASE: dead,
    TALVEN_NODE_DOWNLOAD_BASE: dead,
    TALVEN_KO_DOWNLOAD_BASE: dead,
    TALVEN_CLAUDE_INSTALLER_URL: `${dead}/install.sh`,
    TALVEN_FLYCTL_INSTALLER_URL: `${dead}/install.sh`,
    ...env,
  };
  const launch = async (listenPort) => {
    rmSync(ready, { force: true });
    const child = startChild("talven", exe, ["--serve", "--port", String(listenPort), "--ready-file", ready], childEnv);
    const info = await waitForReadyFile(ready, child, "talven --serve");
    // The page is opened the way the backend opens it: its origin with the token in the fragment.
    const pageUrl = info.url.includes("#token=") ? info.url : `http://127.0.0.1:${info.port}/#token=${info.token}`;
    return { child, info, pageUrl };
  };
  let { child, info, pageUrl } = await launch(port);
  const app = {
    url: pageUrl,
    port: info.port,
    token: info.token,
    origin: `http://127.0.0.1:${info.port}`,
    root: dir,
    dataDir,
    home,
    logs,
    child,
    /** Calls a command over the HTTP form of the IPC, as a script would. */
    async call(cmd, args = {}) {
      const res = await fetch(`http://127.0.0.1:${app.port}/ipc/${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${app.token}`, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return { status: res.status, body: await res.json() };
    },
    /** Ends the backend (SIGTERM, its clean shutdown) and keeps its folders for a restart. */
    async halt() {
      await stopChild(app.child);
    },
    /** Starts it again on the same port and folders; it comes up with a fresh token. */
    async restart() {
      await stopChild(app.child);
      ({ child, info, pageUrl } = await launch(app.port));
      Object.assign(app, { child, url: pageUrl, token: info.token });
      return app;
    },
    /** `keep`: leave the folders for a restart with `root`. */
    async stop({ keep = false } = {}) {
      await stopChild(app.child);
      if (!keep) rmSync(dir, { recursive: true, force: true });
    },
  };
  return app;
}
