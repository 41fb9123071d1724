// An agent stream into the chat view, in Chromium, through the real pipeline: a stand-in `claude` prints
// 20 000 stream-json lines of about 200 bytes, `talven --serve` (TALVEN_BUILD_DIR, serving ui/dist or
// TALVEN_UI_DIR) relays them over its WebSocket, and the application's page takes them into the chat
// store and shows the turn.
//
//   ours       lines per second from the first line reaching the page to the committed turn on screen,
//              and the longest main-thread task meanwhile (long-task observer)
//   reference  the same turn in the same page and run, its lines merely JSON-parsed into an array from a
//              WebSocket of the page's own: what delivering the lines costs without any chat view
//
// Prints two ROW lines (see scripts/bench.sh); details go to stderr.
//   node bench/figures/chat-stream.mjs [lines]
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
process.env.TALVEN_UI_DIR ??= join(repo, "ui", "dist");
const { launchBrowser } = await import(join(repo, "e2e", "lib", "browser.mjs"));
const { markSetupComplete, writeOneProject } = await import(join(repo, "e2e", "lib", "data.mjs"));
const { closedPort, startTalven } = await import(join(repo, "e2e", "lib", "processes.mjs"));
createRequire(join(repo, "e2e", "package.json")).resolve("playwright-core");

const LINES = Number(process.argv[2] ?? 20000);
const GOAL_LINES_PER_S = 50000;
const GOAL_TASK_MS = 50;
const PROJECT_ID = "0f8e2a4c-3b1d-4e5f-9a7b-6c5d4e3f2a1b"; // the one writeOneProject lays down

// About 200 bytes a line: assistant lines with a little markdown, then the result line with its cost.
const TURN = `awk 'BEGIN { for (i = 0; i < ${LINES}; i++) printf "{\\"type\\":\\"assistant\\",\\"message\\":{\\"content\\":[{\\"type\\":\\"text\\",\\"text\\":\\"Step %d: the handler reads **name** from the query, checks \`count\` under the mutex and writes a short greeting back.\\"}]}}\\n", i }'
printf '{"type":"result","subtype":"success","result":"done","total_cost_usd":0.01,"usage":{"input_tokens":10,"output_tokens":20}}\\n'
`;

const log = (...a) => console.error(...a);
const row = (name, ours, ref, goal, pass, note) =>
  console.log(["ROW", name, ours, ref, ref ? (Number(ours) / Number(ref)).toFixed(2) : "-", goal, pass ? "pass" : "fail", note].join("\t"));

let app;
let browser;
try {
  const projectPort = await closedPort();
  let projectDir;
  app = await startTalven({
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeFileSync(
        join(dataDir, "auth.json"),
        JSON.stringify({
          token: "bench-session-token",
          expiresAt: new Date(Date.now() + 24 * 3600 * 1000).toISOString(),
          user: { id: "user-1", name: "Bench", email: "bench@example.test", image: null },
        }),
        { mode: 0o600 },
      );
      writeOneProject(dataDir, projectPort);
      projectDir = join(dataDir, "projects", "hello-web");
      writeFileSync(join(projectDir, "turn.sh"), TURN);
      const prefs = { theme: "light", language: null, last_active_project_id: PROJECT_ID, onboarding_completed: true };
      writeFileSync(join(dataDir, "preferences.json"), JSON.stringify(prefs));
      const bin = join(dirname(dataDir), "home", ".local", "bin");
      mkdirSync(bin, { recursive: true });
      copyFileSync(join(repo, "tests", "fakes", "claude"), join(bin, "claude"));
    },
  });
  browser = await launchBrowser();
  const { page } = browser;
  // Before the application's script: the long-task observer, and a WebSocket of the page's own that
  // notes when each session's first line and its end arrive, and keeps the lines of the reference turn.
  await page.addInitScript(() => {
    const w = window;
    w.benchTasks = [];
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) w.benchTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask" });
    w.benchSeen = {};
    w.benchWatch = (url, referenceSession) =>
      new Promise((ready) => {
        const ws = new WebSocket(url);
        w.benchReference = { session: referenceSession, lines: [], socket: ws };
        ws.onopen = () => ready();
        ws.onmessage = (ev) => {
          const m = JSON.parse(ev.data);
          if (typeof m.event !== "string") {
            if (m.id === 1) w.benchReference.reply = m;
            return;
          }
          const at = performance.now();
          const [kind, session] = m.event.startsWith("chat-event-")
            ? ["line", m.event.slice(11)]
            : m.event.startsWith("chat-done-")
              ? ["done", m.event.slice(10)]
              : [null, null];
          if (!kind) return;
          const seen = (w.benchSeen[session] ??= { first: at, count: 0 });
          if (kind === "line") {
            seen.count++;
            if (session === w.benchReference.session) w.benchReference.lines.push(JSON.parse(m.payload.line));
          } else seen.done = at;
        };
      });
  });
  await page.goto(app.url);
  await page.locator('[data-screen="main"]').waitFor({ timeout: 60000 });
  await page.getByRole("button", { name: "Chat", exact: true }).click();
  const box = page.getByPlaceholder("Send a message...");
  await box.waitFor();
  const wsUrl = `ws://127.0.0.1:${app.port}/ipc?token=${encodeURIComponent(app.token)}`;
  const referenceSession = crypto.randomUUID();
  await page.evaluate(([u, s]) => window.benchWatch(u, s), [wsUrl, referenceSession]);

  // The reference turn: sent on the page's own socket; the chat view has no session of that id.
  const reference = await page.evaluate(
    ([s, dir, pid]) =>
      new Promise((done, fail) => {
        const w = window;
        w.benchReference.socket.send(
          JSON.stringify({ id: 1, cmd: "send_chat_message", args: { sessionId: s, message: "go", workingDir: dir, isFirstTurn: true, projectId: pid } }),
        );
        const timer = setInterval(() => {
          const seen = w.benchSeen[s];
          if (w.benchReference.reply?.error) fail(new Error(JSON.stringify(w.benchReference.reply.error)));
          if (!seen?.done) return;
          clearInterval(timer);
          done({ lines: w.benchReference.lines.length, ms: seen.done - seen.first });
        }, 100);
      }),
    [referenceSession, join(app.dataDir, "projects", "hello-web"), PROJECT_ID],
  );
  log(`reference: ${reference.lines} lines parsed into an array in ${reference.ms.toFixed(0)} ms`);

  // Ours: the same turn sent from the chat view the way a user does.
  const before = await page.evaluate(() => Object.keys(window.benchSeen));
  await box.fill("write it");
  await box.press("Enter");
  const ours = await page.evaluate(
    ([known, total]) =>
      new Promise((done) => {
        const w = window;
        const timer = setInterval(() => {
          const usage = document.querySelector('[data-role="assistant"] [data-slot="turn-usage"]');
          if (!usage) return;
          const end = performance.now();
          clearInterval(timer);
          const session = Object.keys(w.benchSeen).find((k) => !known.includes(k));
          const seen = w.benchSeen[session];
          const tasks = w.benchTasks.filter((t) => t.start + t.duration >= seen.first);
          // The page's own socket may lag behind the application's; the turn on screen had every line.
          done({
            lines: total,
            ms: end - seen.first,
            longest: Math.max(0, ...tasks.map((t) => t.duration)),
            over50: tasks.filter((t) => t.duration > 50).length,
            // where the long ones fell: milliseconds after the first line, and their length
            where: tasks.filter((t) => t.duration > 50).map((t) => `${(t.start - seen.first).toFixed(0)}+${t.duration.toFixed(0)}`),
            shown: usage.closest('[data-role="assistant"]').textContent.slice(0, 60),
          });
        }, 20);
      }),
    [before, LINES + 1],
  );
  log(`ours: ${ours.lines} lines to the view in ${ours.ms.toFixed(0)} ms (the turn ends with "${ours.shown}...");`);
  log(`      longest task ${ours.longest.toFixed(0)} ms, ${ours.over50} over 50 ms (at ${ours.where.join(", ")} ms after the first line; the turn took ${ours.ms.toFixed(0)})`);
  // The end is seen by polling every 20 ms, so the figure is at most that much pessimistic.
  const oursRate = (ours.lines / ours.ms) * 1000;
  const refRate = (reference.lines / reference.ms) * 1000;
  row(
    "agent stream: 20 000 lines to the chat view (lines/s)",
    oursRate.toFixed(0),
    refRate.toFixed(0),
    `>= ${GOAL_LINES_PER_S}`,
    oursRate >= GOAL_LINES_PER_S,
    `lines/s; reference: the same lines JSON-parsed into an array in the page`,
  );
  row(
    "agent stream: longest main-thread task (ms)",
    ours.longest.toFixed(0),
    "",
    `<= ${GOAL_TASK_MS}`,
    ours.longest <= GOAL_TASK_MS,
    ours.over50 === 0 ? "ms; no task over 50 ms (the observer reports only longer ones)" : `ms; ${ours.over50} tasks over 50 ms`,
  );
} finally {
  await browser?.close();
  await app?.stop();
}
