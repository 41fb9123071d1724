// Idle memory figure: the desktop window with a project open (its agent terminal running a stand-in agent,
// its preview showing the project's development server) is left alone for BENCH_IDLE_MINUTES (default 10;
// scripts/bench.sh passes a shorter default). The figure is the PSS of all its processes at the end against
// the PSS once the project had settled; the goal is flat.
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { installFakeAgent, markSetupComplete, useSystemGo, writeEmptyRegistry, writeSession } from "../../e2e/lib/data.mjs";
import { desktopEnv, launch, removeDir, row, scratchDir, sleep, startXvfb, talvenEnv, talvenExe, treePss, until, waitForSettledScreen } from "./lib/desktop.mjs";

const minutes = Number(process.env.BENCH_IDLE_MINUTES ?? 10);
const NAME = "window: PSS with a project open, idle";

async function closedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

const dir = scratchDir("idle");
const dataDir = join(dir, "data");
const logs = join(dir, "logs");
const home = join(dir, "home");
for (const d of [dataDir, logs, home]) mkdirSync(d, { recursive: true });
markSetupComplete(dataDir);
writeSession(dataDir);
writeEmptyRegistry(dataDir, await closedPort());
installFakeAgent(dataDir, "codex");
if (!useSystemGo(dataDir)) {
  row(NAME, "-", "-", "-", "≤ 1.05 × start", false, "needs Debian's Go (golang-go) for the preview");
  removeDir(dir);
  process.exit(0);
}
const dead = `http://127.0.0.1:${await closedPort()}`;
const xvfb = await startXvfb(dir);
const env = {
  ...desktopEnv(xvfb.display, home),
  SHELL: "/bin/sh",
  GOPROXY: "off",
  GOCACHE: join(dir, "gocache"),
  ...talvenEnv({ dataDir, logs, home, dead }),
};

const call = async (port, token, cmd, args = {}) => {
  const res = await fetch(`http://127.0.0.1:${port}/ipc/${cmd}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (res.status !== 200) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
  return body.ok;
};

let run = null;
try {
  // The project is made the way the UI makes it, by a first start without a window; the second start,
  // with the window, reopens it as the last active project.
  const ready = join(dir, "ready.json");
  const serve = launch(talvenExe(), ["--serve", "--ready-file", ready], env);
  const info = await until("the ready file", () => existsSync(ready) && readFileSync(ready, "utf8").trim() && JSON.parse(readFileSync(ready, "utf8")), 60000);
  const project = await call(info.port, info.token, "create_project", { name: "Idle Shop", template: "codex" });
  // No live reloader on this machine: the development server is started with go run.
  rmSync(join(project.path, ".air.toml"), { force: true });
  const prefs = await call(info.port, info.token, "load_preferences");
  await call(info.port, info.token, "save_preferences", {
    preferences: { ...prefs, last_active_project_id: project.id, onboarding_completed: true },
  });
  await serve.stop();

  run = launch(talvenExe(), [], env);
  await waitForSettledScreen(xvfb.fbFile, run.t0, { alive: run.alive });
  await until("the preview's development server", async () => {
    try {
      return (await fetch(`http://127.0.0.1:${project.port}/`)).ok;
    } catch {
      return false;
    }
  }, 600000, 500);
  await waitForSettledScreen(xvfb.fbFile, performance.now(), { alive: run.alive });
  const start = treePss(run.child.pid);
  await sleep(minutes * 60000);
  const end = treePss(run.child.pid);
  if (process.env.BENCH_VERBOSE) console.error(`idle: start ${JSON.stringify(start.parts)} end ${JSON.stringify(end.parts)}`);
  row(NAME, end.mib, start.mib, end.mib / start.mib, "≤ 1.05 × start", end.mib / start.mib <= 1.05, `MiB, all processes, after ${minutes} min idle against once settled`);
} finally {
  await run?.stop();
  await xvfb.stop();
  removeDir(dir);
}
