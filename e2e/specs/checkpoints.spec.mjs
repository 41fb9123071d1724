// Checkpoints end to end in Chromium against a real `talven --serve`, Debian's Go running the project's
// development server, and a stand-in agent that edits routes.go: a chat turn leaves a checkpoint in the
// timeline, restoring the project's creation brings the starter page back in the preview, and undoing the
// restore brings the agent's page back.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete, useSystemGo, writeEmptyRegistry, writePreferences, writeSession } from "../lib/data.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, startTalven, tempDir } from "../lib/processes.mjs";

const fakes = join(dirname(fileURLToPath(import.meta.url)), "..", "fakes");
const STARTER = "Let's build something.";
const TEA = "Welcome to the tea shop";

let app;
let browser;
let scratch;
let haveGo = false;
let blocked = null;
let project = null;

before(async () => {
  const port = await closedPort();
  scratch = tempDir("checkpoints");
  app = await startTalven({
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeSession(dataDir);
      writeEmptyRegistry(dataDir, port);
      writePreferences(dataDir, { theme: "light", language: null, onboarding_completed: true });
      haveGo = useSystemGo(dataDir);
      const bin = join(dirname(dataDir), "home", ".local", "bin");
      mkdirSync(bin, { recursive: true });
      copyFileSync(join(fakes, "claude-edits"), join(bin, "claude"));
    },
    env: {
      // Nothing may reach the module proxy (the dev server falls back to the built-in watcher); Go's
      // caches live in this test's folders.
      GOPROXY: "off",
      GOCACHE: join(scratch, "gocache"),
      SHELL: "/bin/sh",
    },
  });
  browser = await launchBrowser();
  blocked = await whyNot(app, { parts: ["auth", "setup", "preferences"] });
  if (!blocked) {
    const created = await app.call("create_project", { name: "Tea Shop", template: "claude" });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    project = created.body.ok;
    await app.call("update_preferences", { patch: { last_active_project_id: project.id } });
  }
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const frame = (page) => page.frameLocator('[data-testid="preview-frame"]');
const timeline = (page) => page.locator('[data-slot="checkpoints"]');
const entries = (page) => timeline(page).locator('[data-slot="checkpoint"]');
const PREVIEW_WAIT = 240000;

async function openTimeline(page) {
  if (await timeline(page).count()) return;
  await page.getByRole("button", { name: "Checkpoints" }).click();
  await timeline(page).getByRole("heading", { name: "Checkpoints" }).waitFor();
  await entries(page).first().waitFor();
}

async function closeTimeline(page) {
  await timeline(page).getByRole("button", { name: "Close" }).click();
  await timeline(page).waitFor({ state: "detached" });
}

test("a chat turn that edits routes.go shows in the preview and leaves a checkpoint", async (t) => {
  if (blocked) return t.skip(blocked);
  if (!haveGo) return t.skip("Debian's Go (/usr/lib/go) is not installed");
  const { page } = browser;
  await page.goto(app.url);
  await page.locator('[data-slot="preview-panel"][data-state="ready"]').waitFor({ timeout: PREVIEW_WAIT });
  await frame(page).getByText(STARTER).waitFor({ timeout: 60000 });

  // Before any turn the timeline holds the project's creation only.
  await openTimeline(page);
  assert.equal(await entries(page).count(), 1);
  await entries(page).first().getByText("Project created").waitFor();
  await closeTimeline(page);

  await page.getByRole("button", { name: "Chat", exact: true }).click();
  const box = page.getByPlaceholder("Send a message...");
  await box.fill("Make the home page a tea shop");
  await box.press("Enter");
  await page.getByText("I changed the home page in routes.go.").waitFor({ timeout: 60000 });
  await frame(page).getByText(TEA).waitFor({ timeout: PREVIEW_WAIT });

  await openTimeline(page);
  assert.equal(await entries(page).count(), 2);
  const turn = entries(page).first();
  assert.equal(await turn.getAttribute("data-kind"), "turn");
  await turn.getByText("Make the home page a tea shop").waitFor();
  await turn.getByText("Files changed: 1").waitFor();
  await turn.getByText("+2").waitFor();
  assert.equal(await entries(page).last().getAttribute("data-kind"), "creation");
  await shot(page, "checkpoints-01-timeline");

  await turn.getByRole("button", { name: "View changes" }).click();
  const diff = turn.locator('[data-slot="checkpoint-diff"]');
  await diff.getByText("Welcome to the tea shop", { exact: false }).waitFor();
  assert.ok((await diff.textContent()).includes("+++ b/routes.go"));
  await shot(page, "checkpoints-02-diff");
});

test("restoring the creation brings the starter page back, and undo brings the tea shop back", async (t) => {
  if (blocked || !project || !haveGo) return t.skip(blocked ?? "no running project");
  const { page } = browser;
  await openTimeline(page);
  await entries(page).last().getByRole("button", { name: "Restore" }).click();
  await page.getByText("Project restored").waitFor({ timeout: 60000 });
  await entries(page).first().getByText("Restored to “Project created”").waitFor();
  assert.ok(!readFileSync(join(project.path, "routes.go"), "utf8").includes(TEA));
  await shot(page, "checkpoints-03-restored-timeline");
  await closeTimeline(page);
  await frame(page).getByText(STARTER).waitFor({ timeout: PREVIEW_WAIT });
  await shot(page, "checkpoints-04-restored-preview");

  await openTimeline(page);
  assert.equal(await entries(page).count(), 3);
  await entries(page).first().getByRole("button", { name: "Undo restore" }).click();
  await entries(page).first().getByText("Restored to “Make the home page a tea shop”").waitFor({ timeout: 60000 });
  assert.equal(await entries(page).count(), 4);
  await closeTimeline(page);
  await frame(page).getByText(TEA).waitFor({ timeout: PREVIEW_WAIT });
  await shot(page, "checkpoints-05-undone-preview");

  // The dev server was restarted around each change and is recorded as running.
  const listed = (await app.call("list_projects")).body.ok.find((p) => p.id === project.id);
  assert.ok(listed.go_server_pid, JSON.stringify(listed));
});
