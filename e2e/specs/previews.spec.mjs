// Previews beyond the first one, in Chromium against a real `talven --serve` with Debian's Go: a page
// that throws and logs errors shows a count on the preview's toolbar, the panel lists the problems, and
// "Send to agent" types the report into the fake agent's terminal (which records what it read); a second
// project's preview pinned beside the first, both servers running and marked in the project list.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { installFakeAgent, markSetupComplete, useSystemGo, writeEmptyRegistry, writePreferences, writeSession } from "../lib/data.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, startTalven, tempDir } from "../lib/processes.mjs";
import { until } from "../lib/wait.mjs";

let app;
let browser;
let scratch;
let blocked = null;
let shop;
let blog;
let heard;


async function ok(cmd, args) {
  const r = await app.call(cmd, args);
  assert.equal(r.status, 200, `${cmd}: ${JSON.stringify(r.body)}`);
  return r.body.ok;
}

before(async () => {
  scratch = tempDir("previews");
  const home = join(scratch, "home");
  mkdirSync(home, { recursive: true });
  heard = join(scratch, "agent-heard.txt");
  const port = await closedPort();
  let haveGo = false;
  app = await startTalven({
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeSession(dataDir);
      writeEmptyRegistry(dataDir, port);
      writePreferences(dataDir, { onboarding_completed: true });
      haveGo = useSystemGo(dataDir);
      installFakeAgent(dataDir, "codex");
    },
    env: { GOPROXY: "off", HOME: home, GOCACHE: join(scratch, "gocache"), SHELL: "/bin/sh", FAKE_AGENT_HEARD: heard },
  });
  browser = await launchBrowser();
  blocked = haveGo ? await whyNot(app, { parts: ["auth", "setup", "preferences"] }) : "Debian's golang-go is not installed";
  if (blocked) return;
  // Two projects; the shop's page throws and logs an error as it loads.
  shop = await ok("create_project", { name: "Tea Shop", template: "codex" });
  blog = await ok("create_project", { name: "Bike Blog", template: "codex" });
  const index = join(shop.path, "web", "templates", "index.html");
  writeFileSync(
    index,
    readFileSync(index, "utf8").replace(
      "</body>",
      '  <script>console.error("cart is empty"); brewTea();</script>\n</body>',
    ),
  );
  await ok("update_preferences", { patch: { last_active_project_id: shop.id } });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const pane = (page, slot) => page.locator(`[data-slot="${slot}"]`);

test("a page that throws shows the count, lists the problems and sends the report to the agent", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.goto(app.url);
  await pane(page, "preview-panel").and(page.locator('[data-state="ready"]')).waitFor({ timeout: 180000 });
  const badge = pane(page, "preview-panel").getByTestId("problems-badge");
  await until("two problems on the badge", async () => (await badge.isVisible()) && Number(await badge.textContent()) >= 2, 30000);
  await shot(page, "previews-01-problems-badge");

  await pane(page, "preview-panel").getByTestId("problems-button").click();
  const panel = page.getByTestId("problems-panel");
  await panel.getByText("brewTea is not defined").waitFor();
  await panel.getByText("cart is empty").waitFor();
  // Where the exception was thrown: the page itself, at the line of the script.
  await panel.getByText(/^\/:\d+:\d+$/).waitFor();
  await shot(page, "previews-02-problems-panel");

  await page.locator('[data-testid="agent-terminal"] .xterm-rows').getByText("Fake agent ready").waitFor({ timeout: 30000 });
  await panel.getByRole("button", { name: "Send to agent" }).click();
  const text = await until("the report at the agent", () => existsSync(heard) && readFileSync(heard, "utf8").includes("Last lines of server.log:") && readFileSync(heard, "utf8"));
  assert.match(text, /The preview of my app shows these problems/);
  assert.match(text, /\[exception\] \/:\d+:\d+ .*brewTea is not defined/);
  assert.match(text, /\[console\] cart is empty/);
  assert.match(text, /listening on http:\/\/127\.0\.0\.1:/);
  assert.doesNotMatch(text, /talven-preview \{/, "the page's raw report lines are not part of the log excerpt");
  await page.locator('[data-testid="agent-terminal"] .xterm-rows').getByText(/agent heard: .*brewTea/).waitFor();
  await shot(page, "previews-03-sent-to-agent");
});

test("a second project's preview is pinned beside the active one; both servers show as running", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await pane(page, "preview-panel").getByRole("button", { name: "Show another project beside this one" }).click();
  await page.getByRole("menuitem", { name: /Bike Blog/ }).click();
  await pane(page, "pinned-preview").and(page.locator('[data-state="ready"]')).waitFor({ timeout: 180000 });
  const frames = page.locator('[data-testid="preview-frame"]');
  assert.equal(await frames.count(), 2);
  for (const i of [0, 1]) await frames.nth(i).contentFrame().getByText("Let's build something.").waitFor();
  assert.deepEqual(
    await page.locator('[data-slot="preview-panes"] [data-project-id]').evaluateAll((els) => els.map((e) => e.getAttribute("data-project-id"))),
    [shop.id, blog.id],
  );
  for (const name of ["Tea Shop", "Bike Blog"]) {
    await page.getByTestId("project-row").filter({ hasText: name }).getByTestId("server-running").waitFor();
  }
  await shot(page, "previews-04-side-by-side");

  // Opening the pinned project swaps the two; neither server stops.
  await page.getByTestId("project-row").filter({ hasText: "Bike Blog" }).click();
  await pane(page, "pinned-preview").and(page.locator(`[data-project-id="${shop.id}"]`)).waitFor();
  await pane(page, "preview-panel").and(page.locator(`[data-project-id="${blog.id}"][data-state="ready"]`)).waitFor({ timeout: 60000 });
  const running = (await ok("list_projects", {})).filter((p) => p.go_server_pid != null).map((p) => p.name);
  assert.deepEqual(running.sort(), ["Bike Blog", "Tea Shop"]);
  await shot(page, "previews-05-swapped");
});
