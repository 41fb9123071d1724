// Window figures: launch to settled first screen, and the memory (PSS, every process of the program)
// once that screen has settled; the desktop window against a bare GTK window with one WebKitGTK view
// loading a static page. Both run on one private X server (1280×800, software rendering, compositing
// off), alternating, BENCH_REPEATS times each after one warm-up launch each; the figures are medians.
//
// The desktop window starts as a returning user sees it: signed in, toolchain set up, one project in the
// list, the tour done. Its AppDataDir is kept from launch to launch, as the bare window keeps its cache.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createServer } from "node:net";
import { pathToFileURL } from "node:url";
import { markSetupComplete, writeOneProject, writePreferences, writeSession } from "../../e2e/lib/data.mjs";
import {
  bareWindowExe,
  desktopEnv,
  launch,
  median,
  removeDir,
  saveScreen,
  repoRoot,
  talvenEnv,
  row,
  scratchDir,
  startXvfb,
  talvenExe,
  treePss,
  waitForBlankScreen,
  waitForSettledScreen,
} from "./lib/desktop.mjs";

const repeats = Number(process.env.BENCH_REPEATS ?? 5);

async function closedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

const dir = scratchDir("window");
const xvfb = await startXvfb(dir);
try {
  const dataDir = join(dir, "data");
  const logs = join(dir, "logs");
  const home = join(dir, "home");
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(logs, { recursive: true });
  markSetupComplete(dataDir);
  writeSession(dataDir);
  writeOneProject(dataDir, await closedPort());
  writePreferences(dataDir, { onboarding_completed: true });
  const dead = `http://127.0.0.1:${await closedPort()}`;
  const base = desktopEnv(xvfb.display, home);
  const oursEnv = {
    ...base,
    ...talvenEnv({ dataDir, logs, home, dead }),
  };
  const page = pathToFileURL(join(repoRoot, "bench", "reference", "first-screen.html")).href;
  const programs = {
    ours: () => launch(talvenExe(), [], oursEnv),
    bare: () => launch(bareWindowExe(), [page], base),
  };

  const results = { ours: { ms: [], mib: [] }, bare: { ms: [], mib: [] } };
  let launches = 0;
  const once = async (name, keep) => {
    await waitForBlankScreen(xvfb.fbFile);
    const run = programs[name]();
    try {
      const paints = [];
      const frames = process.env.BENCH_FRAMES ? [] : null;
      const ms = await waitForSettledScreen(xvfb.fbFile, run.t0, { alive: run.alive, paints, frames });
      const n = launches++;
      for (const f of frames ?? []) saveScreen(null, join(process.env.BENCH_FRAMES, `${name}-${n}-${f.ms}ms.png`), f.pixels);
      if (process.env.BENCH_SHOTS) saveScreen(xvfb.fbFile, join(process.env.BENCH_SHOTS, `${name}-${n}.png`));
      const { mib, parts } = treePss(run.child.pid);
      if (keep) {
        results[name].ms.push(ms);
        results[name].mib.push(mib);
      }
      if (process.env.BENCH_VERBOSE) {
        console.error(`${name}${keep ? "" : " (warm-up)"}: ${ms.toFixed(0)} ms, ${mib.toFixed(1)} MiB ${JSON.stringify(parts)} paints ${paints}`);
      }
    } catch (e) {
      throw new Error(`${name}: ${e.message}\n${run.stderr()}`);
    } finally {
      await run.stop();
    }
  };
  await once("bare", false);
  await once("ours", false);
  for (let i = 0; i < repeats; i++) {
    const order = i % 2 ? ["ours", "bare"] : ["bare", "ours"];
    for (const name of order) await once(name, true);
  }
  const launchOurs = median(results.ours.ms);
  const launchBare = median(results.bare.ms);
  const memOurs = median(results.ours.mib);
  const memBare = median(results.bare.mib);
  const spread = (v) => `${Math.min(...v).toFixed(0)}–${Math.max(...v).toFixed(0)}`;
  row(
    "window: launch to settled first screen",
    Math.round(launchOurs),
    Math.round(launchBare),
    launchOurs / launchBare,
    "≤ 1.10 × bare",
    launchOurs / launchBare <= 1.1,
    `ms, median of ${repeats}; ours ${spread(results.ours.ms)}, bare ${spread(results.bare.ms)}`,
  );
  row(
    "window: PSS after first screen",
    memOurs,
    memBare,
    memOurs / memBare,
    "≤ 1.10 × bare",
    memOurs / memBare <= 1.1,
    `MiB, all processes, median of ${repeats}`,
  );
  writeFileSync(join(dir, "results.json"), JSON.stringify(results));
} finally {
  await xvfb.stop();
  removeDir(dir);
}
