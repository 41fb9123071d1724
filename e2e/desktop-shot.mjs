// Screenshot of the desktop window (GTK + WebKitGTK) on a private X server, showing the three panels with
// a live agent terminal. Not a test: run by hand with `node e2e/desktop-shot.mjs <out.png>` after a
// build; needs Xvfb, Debian's Go and the X screen grabber e2e/xshot.c built to $XSHOT (default /tmp/xshot).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import zlib from "node:zlib";
import { installFakeAgent, markSetupComplete, useSystemGo, writeEmptyRegistry } from "./lib/data.mjs";
import { closedPort, findExecutable, repoRoot, startService, stopChild, tempDir } from "./lib/processes.mjs";
import { obtainSignInCode } from "./lib/service.mjs";

const out = process.argv[2] ?? join(repoRoot, "e2e", "artifacts", "desktop-window.png");
const xshot = process.env.XSHOT ?? "/tmp/xshot";
const until = async (what, check, ms = 120000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
};

/** A binary PPM (P6, 8-bit) as a PNG file. */
function ppmToPng(ppm) {
  const header = ppm.toString("latin1", 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = ppm.subarray(header[0].length);
  const rows = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y++) pixels.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const dir = tempDir("desktop");
const dataDir = join(dir, "data");
const logs = join(dir, "logs");
const home = join(dir, "home");
for (const d of [dataDir, logs, home]) mkdirSync(d, { recursive: true });
markSetupComplete(dataDir);
writeEmptyRegistry(dataDir, await closedPort());
useSystemGo(dataDir);
installFakeAgent(dataDir, "codex");

const display = `:${90 + Math.floor(Math.random() * 9)}`;
const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], { stdio: "ignore" });
const service = await startService();
const dead = `http://127.0.0.1:${await closedPort()}`;
const env = {
  ...process.env,
  DISPLAY: display,
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
  NO_AT_BRIDGE: "1",
  TALVEN_OPENER: "/bin/true",
  TALVEN_DATA_DIR: dataDir,
  TALVEN_LOG_DIR: logs,
  TALVEN_HOME: home,
  HOME: home,
  SHELL: "/bin/sh",
  GOPROXY: "off",
  GOCACHE: join(dir, "gocache"),
  TALVEN_RESOURCE_DIR: join(repoRoot, "workspace-go"),
  TALVEN_SERVICE_API_BASE: service.url,
  TALVEN_GO_DOWNLOAD_BASE: dead,
  TALVEN_NODE_DOWNLOAD_BASE: dead,
  TALVEN_KO_DOWNLOAD_BASE: dead,
};
const exe = findExecutable("talven");
const ready = join(dir, "ready.json");
const app = spawn(exe, ["--ready-file", ready], { env, stdio: "ignore" });
try {
  const info = await until("the ready file", () => existsSync(ready) && readFileSync(ready, "utf8").trim() && JSON.parse(readFileSync(ready, "utf8")), 60000);
  const call = async (cmd, args = {}) => {
    const res = await fetch(`http://127.0.0.1:${info.port}/ipc/${cmd}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${info.token}`, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const body = await res.json();
    if (res.status !== 200) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
    return body.ok;
  };
  const project = await call("create_project", { name: "Tea Shop", template: "codex" });
  rmSync(join(project.path, ".air.toml"), { force: true });
  const prefs = await call("load_preferences");
  await call("save_preferences", { preferences: { ...prefs, last_active_project_id: project.id, onboarding_completed: true } });
  const log = () => (existsSync(join(logs, "talven.log")) ? readFileSync(join(logs, "talven.log"), "utf8") : "");
  // The page must be listening before the link arrives.
  await until("the page", () => log().includes("Main window page loaded"), 60000);
  // Signing in the way a browser hands the code over: a second launch with the deep link.
  const code = await obtainSignInCode(service.url);
  execFileSync(exe, [`talven://auth?code=${code}`], { env: { ...env }, stdio: "ignore", timeout: 30000 });
  const ptyId = await until("a terminal session", () => log().match(/Created PTY session (pty-\S+)/)?.[1]);
  await until("the dev server", async () => {
    try {
      return (await fetch(`http://127.0.0.1:${project.port}/`)).ok;
    } catch {
      return false;
    }
  }, 240000);
  // Type into the live terminal the way the page does.
  await new Promise((r) => setTimeout(r, 4000));
  await call("write_pty", { ptyId, data: [...Buffer.from("make me a tea shop page\n")] });
  await new Promise((r) => setTimeout(r, 3000));
} catch (e) {
  console.error(e.message);
  const log = join(logs, "talven.log");
  if (existsSync(log)) console.error(readFileSync(log, "utf8").split("\n").slice(-30).join("\n"));
  process.exitCode = 1;
} finally {
  try {
    writeFileSync(out, ppmToPng(execFileSync(xshot, { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 })));
    console.log(`saved ${out}`);
  } catch (e) {
    console.error(`no screenshot: ${e.message}`);
    process.exitCode = 1;
  }
  await stopChild(app, 15000);
  xvfb.kill("SIGTERM");
  await service.stop();
  rmSync(dir, { recursive: true, force: true });
}
