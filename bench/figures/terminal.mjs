// The terminal figures, in Debian's Chromium against a real `talven --serve`:
//  - bytes/s from a program in the terminal to parsed by xterm.js, against xterm.js's own rate for the
//    same bytes written to a fresh terminal in the same page (goal ≥ 0.9×);
//  - `yes` flooding the terminal: the page's JS heap (after a garbage collection) at the end of the flood
//    against early in it (goal: flat, ≤ 1.05×), and the echo latency of keys typed during the flood (p99,
//    goal ≤ 50 ms) against the same on the idle terminal.
//
//   TALVEN_BUILD_DIR=build node bench/figures/terminal.mjs
//   TALVEN_BENCH_FLOOD_SECONDS=60 (default), TALVEN_BENCH_TERMINAL_BYTES=33554432 (default 32 MiB)
//
// Needs ui/node_modules (xterm.js) and e2e/node_modules (playwright-core). The page (bench/terminal-page)
// is served by talven itself through TALVEN_UI_DIR, so it is the backend's own origin; nothing is built.
import { copyFileSync, mkdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..", "..");
const { startTalven, tempDir } = await import(join(repo, "e2e", "lib", "processes.mjs"));
const { chromium } = createRequire(join(repo, "e2e", "package.json"))("playwright-core");
const xtermDir = dirname(createRequire(join(repo, "ui", "package.json")).resolve("@xterm/xterm/package.json"));

const floodSeconds = Number(process.env.TALVEN_BENCH_FLOOD_SECONDS ?? 60);
const bytes = Number(process.env.TALVEN_BENCH_TERMINAL_BYTES ?? 32 << 20);

const row = (name, ours, reference, ratio, goal, pass, unit) =>
  console.log(["ROW", name, ours, reference, ratio, goal, pass ? "pass" : "fail", unit].join("\t"));
const fixed = (n, d = 2) => Number(n).toFixed(d);
const percentile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

const pageDir = tempDir("bench-terminal-page");
for (const f of ["index.html", "bench.js"]) copyFileSync(join(repo, "bench", "terminal-page", f), join(pageDir, f));
copyFileSync(join(xtermDir, "lib", "xterm.mjs"), join(pageDir, "xterm.mjs"));
copyFileSync(join(xtermDir, "css", "xterm.css"), join(pageDir, "xterm.css"));
const work = tempDir("bench-terminal-work");
mkdirSync(join(work, "home"), { recursive: true });

const app = await startTalven({ env: { TALVEN_UI_DIR: pageDir, SHELL: "/bin/sh", HOME: join(work, "home") } });
const profile = tempDir("bench-terminal-chromium");
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.TALVEN_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  chromiumSandbox: false,
  viewport: { width: 1280, height: 800 },
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (e) => console.error("[page error]", e.message));
  await page.goto(app.url);
  await page.waitForFunction(() => window.benchReady === true);
  await page.evaluate((dir) => (window.benchDir = dir), work);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "JSHeapUsedSize").value;
  };

  // Throughput: a short warm-up, then the best of three of each.
  await page.evaluate((n) => window.throughput(n), Math.min(bytes, 1 << 20));
  let best = { ours: 0, reference: 0 };
  for (let i = 0; i < 3; i++) {
    const r = await page.evaluate((n) => window.throughput(n), bytes);
    best = { ours: Math.max(best.ours, r.ours), reference: Math.max(best.reference, r.reference) };
  }
  const mb = (v) => fixed(v / 1e6);
  const ratio = best.ours / best.reference;
  row("terminal: bytes/s from the pty into xterm.js in Chromium", mb(best.ours), mb(best.reference), fixed(ratio),
    "≥ 0.9 × xterm.js parsing the same bytes in the page", ratio >= 0.9, "MB/s; reference: xterm.js fed locally");

  // The flood.
  const idle = await page.evaluate(() => window.floodOpen());
  await page.evaluate(() => window.floodStart());
  const settle = Math.min(5000, (floodSeconds * 1000) / 4);
  await page.waitForTimeout(settle);
  const heapStart = await heap();
  const { during, lostAfterMs } = await page.evaluate((ms) => window.floodEchoes(ms), floodSeconds * 1000 - settle);
  const heapEnd = await heap();
  await page.evaluate(() => window.floodStop());
  // A page that falls too far behind is disconnected by the backend: the flood then fails outright.
  const lost = lostAfterMs === undefined ? "" : `; the backend dropped the page ${fixed((settle + lostAfterMs) / 1000, 1)} s into the flood`;
  const growth = heapEnd / heapStart;
  row(`terminal: yes flood ${floodSeconds} s, page JS heap`, fixed(heapEnd / 1e6), fixed(heapStart / 1e6), fixed(growth),
    "flat (≤ 1.05 × early in the flood)", growth <= 1.05 && !lost, `MB after GC, end vs ${settle / 1000} s in${lost}`);
  const p99 = during.length ? percentile(during, 0.99) : Infinity;
  const idleP99 = percentile(idle, 0.99);
  row(`terminal: yes flood ${floodSeconds} s, input echo latency p99`, fixed(p99, 1), fixed(idleP99, 1), fixed(p99 / idleP99),
    "≤ 50 ms", p99 <= 50 && !lost,
    `ms; reference: idle terminal; ${during.length} keys, p50 ${during.length ? fixed(percentile(during, 0.5), 1) : "-"} ms${lost}`);
} finally {
  await context.close();
  await app.stop();
  for (const d of [profile, pageDir, work]) rmSync(d, { recursive: true, force: true });
}
