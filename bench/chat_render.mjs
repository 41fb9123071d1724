// Rendering a long agent turn in Chromium: 5000 assistant lines (each the whole reply so far) growing to
// 200 KB of markdown with code blocks, through the application's chat view. Prints the longest
// main-thread task while the turn streams (long-task observer), how many tasks took over 50 ms, the
// streaming time, and the time from the result line to the committed message on screen.
//
//   node bench/chat_render.mjs [lines] [bytes] [--baseline] [--text-frames] [--trace FILE]
//   (needs ui/node_modules and e2e/node_modules)
//
// --trace saves a Chromium performance trace of the turn; `python3 bench/long_tasks.py FILE` then lists
// the longest main-thread tasks with their CPU time and what they spent it on, which tells a task the
// machine descheduled (wall time far above CPU time) from one that really works that long.
// Lines reach the page through its bridge client from a stand-in socket, as the backend sends them to the
// page: binary line frames. --text-frames sends the JSON text frames instead (how every line reached the
// page before line frames, and what clients without binary=1 still get), for comparison in one run.
// --baseline delivers the same frames under an event name nobody listens to: what the socket and the
// client cost by themselves, to tell apart from the view's share.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..");
const uiRequire = createRequire(join(repo, "ui", "package.json"));
const e2eRequire = createRequire(join(repo, "e2e", "package.json"));
const { build } = await import(uiRequire.resolve("vite"));
const { chromium } = e2eRequire("playwright-core");
const react = (await import(uiRequire.resolve("@vitejs/plugin-react"))).default;
const tailwind = (await import(uiRequire.resolve("@tailwindcss/vite"))).default;

const baseline = process.argv.includes("--baseline");
const textFrames = process.argv.includes("--text-frames");
const traceAt = process.argv.indexOf("--trace");
const traceFile = traceAt > 0 ? process.argv[traceAt + 1] : undefined;
const positional = process.argv.slice(2).filter((a, i, all) => !a.startsWith("--") && all[i - 1] !== "--trace");
const lines = Number(positional[0] ?? 5000);
const bytes = Number(positional[1] ?? 200_000);
const out = mkdtempSync(join(tmpdir(), "talven-bench-chat-"));

try {
  const uiModules = join(repo, "ui", "node_modules");
  await build({
    root: join(here, "chat-render"),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwind()],
    resolve: {
      alias: [
        { find: "@", replacement: join(repo, "ui", "src") },
        { find: /^(react|react-dom|@tanstack\/react-query)(\/.*)?$/, replacement: `${uiModules}/$1$2` },
      ],
    },
    // BENCH_NO_MINIFY=1 keeps function names readable in --trace profiles.
    build: { outDir: out, emptyOutDir: true, minify: !process.env.BENCH_NO_MINIFY },
  });

  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer(async (req, res) => {
    try {
      const path = join(out, req.url === "/" ? "index.html" : decodeURIComponent(req.url.split("?")[0]));
      const body = await readFile(path);
      res.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const url = `http://127.0.0.1:${server.address().port}/`;

  const profile = mkdtempSync(join(tmpdir(), "talven-bench-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TALVEN_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1000, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", "--enable-precise-memory-info"],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    page.on("pageerror", (e) => console.error("[page error]", e.message));
    page.on("console", (m) => m.type() === "error" && console.error("[page console]", m.text()));
    await page.goto(url);
    await page.getByPlaceholder("Send a message...").waitFor();
    await page.evaluate((s) => window.benchSettings(s), { lines, bytes, baseline, textFrames });
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.longTasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask", buffered: false });
    });
    const cdp = traceFile ? await context.newCDPSession(page) : undefined;
    await cdp?.send("Tracing.start", {
      categories: "devtools.timeline,v8,disabled-by-default-devtools.timeline,disabled-by-default-v8.gc,disabled-by-default-v8.cpu_profiler",
      transferMode: "ReturnAsStream",
    });
    await page.getByPlaceholder("Send a message...").fill("write a long answer");
    await page.getByPlaceholder("Send a message...").press("Enter");
    // The waiting is done in the page, with one plain query per frame and none while the turn streams:
    // Playwright's own polling runs its selector engine over the whole conversation on the page's main
    // thread (up to 27 ms a query in traces), work the application never does.
    await page.waitForFunction(() => window.benchMarks.resultAt > 0, null, { polling: 250, timeout: 600_000 });
    const result = await page.evaluate(
      () =>
        new Promise((done) => {
          const report = () => {
            const m = window.benchMarks;
            const streaming = window.longTasks.filter((t) => t.start < m.resultAt);
            done({
              streamMs: m.resultAt - m.start,
              finalRenderMs: performance.now() - m.resultAt,
              longestStreamingTaskMs: Math.max(0, ...streaming.map((t) => t.duration)),
              tasksOver50ms: streaming.filter((t) => t.duration > 50).length,
              longestTaskAfterResultMs: Math.max(0, ...window.longTasks.filter((t) => t.start >= m.resultAt).map((t) => t.duration)),
              renderedChars: document.querySelector('[data-role="assistant"] [data-slot="bubble"]')?.textContent.length ?? 0,
            });
          };
          // In the baseline only the result line reaches the view, so its usage line ends the run too.
          // Reported after the frame that shows it has been painted.
          const shown = () =>
            document.querySelector('[data-slot="turn-usage"]') ? requestAnimationFrame(() => setTimeout(report, 0)) : requestAnimationFrame(shown);
          shown();
        }),
    );
    // What the finished conversation keeps: the script heap after a full collection.
    const heapCdp = cdp ?? (await context.newCDPSession(page));
    await heapCdp.send("HeapProfiler.collectGarbage");
    result.heapMiB = (await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0)) / 1048576;
    if (cdp) {
      const complete = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
      await cdp.send("Tracing.end");
      const { stream } = await complete;
      const chunks = [];
      for (;;) {
        const c = await cdp.send("IO.read", { handle: stream, size: 1 << 20 });
        chunks.push(c.data);
        if (c.eof) break;
      }
      writeFileSync(traceFile, chunks.join(""));
    }
    console.log(
      `chat render${baseline ? " BASELINE (lines delivered, not shown)" : ""}: ${lines} assistant lines growing to ${bytes} bytes of markdown, as ${textFrames ? "JSON text frames" : "binary line frames"}`,
    );
    console.log(`  streaming time            ${result.streamMs.toFixed(0)} ms`);
    console.log(`  longest task while streaming ${result.longestStreamingTaskMs.toFixed(0)} ms (${result.tasksOver50ms} tasks over 50 ms)`);
    console.log(`  final render (result line to painted message) ${result.finalRenderMs.toFixed(0)} ms`);
    console.log(`  longest task after the result ${result.longestTaskAfterResultMs.toFixed(0)} ms`);
    console.log(`  characters on screen      ${result.renderedChars}`);
    console.log(`  script heap kept after the turn (after a full collection) ${result.heapMiB.toFixed(1)} MiB`);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
