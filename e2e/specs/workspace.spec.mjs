// A new user's first project, end to end in Chromium against a real `talven --serve`: the first-project
// page, the project in the list, the agent terminal running a fake agent CLI in a real shell, the live
// preview of the real Go development server (desktop, mobile, reload after a restart), export as ZIP,
// the guided tour, and deleting the project through its dialog.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { installFakeAgent, markSetupComplete, useSystemGo, writeEmptyRegistry } from "../lib/data.mjs";
import { signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, findExecutable, startService, startTalven, tempDir } from "../lib/processes.mjs";
import { until } from "../lib/wait.mjs";

let service;
let app;
let browser;
let haveGo = false;
let blocked = null;
let scratch;
let project = null;

before(async () => {
  if (findExecutable("talven-service")) service = await startService();
  const port = await closedPort();
  scratch = tempDir("workspace");
  const home = join(scratch, "home");
  mkdirSync(home, { recursive: true });
  app = await startTalven({
    serviceUrl: service?.url,
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeEmptyRegistry(dataDir, port);
      haveGo = useSystemGo(dataDir);
      installFakeAgent(dataDir, "codex");
      installFakeAgent(dataDir, "codex", "gemini");
    },
    env: {
      // Nothing here may reach the module proxy or the checksum database, nor fetch another toolchain;
      // Go's caches live in this test's folders.
      GOPROXY: "off",
      GOSUMDB: "off",
      GOTOOLCHAIN: "local",
      HOME: home,
      GOCACHE: join(scratch, "gocache"),
      GOMODCACHE: join(scratch, "gomodcache"),
      // A plain shell without the user's start-up files.
      SHELL: "/bin/sh",
    },
  });
  browser = await launchBrowser();
  blocked = await whyNot(app, { programs: ["talven-service"], parts: ["auth", "setup", "preferences"] });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});


/** What the backend has logged so far. */
const backendLog = () => {
  const log = join(app.logs, "talven.log");
  return existsSync(log) ? readFileSync(log, "utf8") : "";
};
const registry = () => JSON.parse(readFileSync(join(app.dataDir, "projects.json"), "utf8"));
const terminalText = (page) => page.locator('[data-testid="agent-terminal"] .xterm-rows').innerText();
// The terminal wraps long lines at its width, so texts are compared without their white space.
const squeeze = (text) => text.replace(/\s+/g, "");
async function waitForTerminal(page, text, timeoutMs = 30000) {
  try {
    await until(`"${text}" in the terminal`, async () => squeeze(await terminalText(page)).includes(squeeze(text)), timeoutMs);
  } catch (e) {
    const log = join(app.logs, "talven.log");
    const backend = existsSync(log) ? readFileSync(log, "utf8").split("\n").filter((l) => /pty|PTY|terminal/.test(l)) : [];
    e.message += `; the terminal shows:\n${await terminalText(page)}\nbackend:\n${backend.slice(-20).join("\n")}`;
    throw e;
  }
}
const focusInTerminal = (page) =>
  page.evaluate(() => !!document.activeElement?.closest('[data-testid="agent-terminal"]'));
const row = (page, name) => page.getByTestId("project-row").filter({ hasText: name });
const frame = (page) => page.frameLocator('[data-testid="preview-frame"]');

/** The names in a ZIP archive, read from its central directory. */
function zipEntries(file) {
  const buf = readFileSync(file);
  let end = buf.length - 22;
  while (end >= 0 && buf.readUInt32LE(end) !== 0x06054b50) end--;
  assert.ok(end >= 0, "not a zip archive");
  const count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  const names = [];
  for (let i = 0; i < count; i++) {
    assert.equal(buf.readUInt32LE(at), 0x02014b50);
    const nameLen = buf.readUInt16LE(at + 28);
    const extraLen = buf.readUInt16LE(at + 30);
    const commentLen = buf.readUInt16LE(at + 32);
    names.push(buf.toString("utf8", at + 46, at + 46 + nameLen));
    at += 46 + nameLen + extraLen + commentLen;
  }
  return names;
}

test("a new user picks an agent, names the project and lands in the three panels", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await signInByPasting(page, app, service.url);
  const first = page.locator('[data-slot="first-project-page"]');
  await first.getByText("Create your first project").waitFor({ timeout: 30000 });
  await first.getByText("Pick an AI agent to start building").waitFor();
  await shot(page, "workspace-01-first-project-agents");

  await first.getByRole("button", { name: /ChatGPT/ }).click();
  await first.getByText("Name your project").waitFor();
  await first.getByText("Building with").waitFor();
  const create = first.getByRole("button", { name: "Create Project" });
  // Blank names are refused before anything is sent.
  await first.getByPlaceholder("My awesome project").fill("   ");
  assert.ok(await create.isDisabled());
  await first.getByPlaceholder("My awesome project").fill("Tea Shop");
  await shot(page, "workspace-02-first-project-name");
  await create.click();

  await page.getByTestId("workspace-panels").waitFor({ timeout: 60000 });
  await row(page, "Tea Shop").getByText("ChatGPT").waitFor();
  project = registry().projects.find((p) => p.name === "Tea Shop");
  assert.ok(project, "the project is not in the registry");
  assert.equal(project.template, "codex");
  assert.equal(await row(page, "Tea Shop").getAttribute("data-active"), "true");
});

test("the terminal runs the agent in the project's shell and echoes what the user types", async (t) => {
  if (blocked || !project) return t.skip(blocked ?? "no project");
  const { page } = browser;
  await waitForTerminal(page, "Fake agent ready: codex --dangerously-bypass-approvals-and-sandbox");
  assert.ok(await focusInTerminal(page), "the terminal does not have the keyboard");
  await page.keyboard.type("hello from the test");
  await page.keyboard.press("Enter");
  await waitForTerminal(page, "agent heard: hello from the test");

  // The agent's restart prompt is answered with Ctrl-C, and the loop starts the agent again.
  await page.keyboard.type("crash");
  await page.keyboard.press("Enter");
  await waitForTerminal(page, "agent got key 3");
  await waitForTerminal(page, "Restarting in 2s...");
  await until("the agent to start again", async () => (await terminalText(page)).split("Fake agent ready").length === 3);

  // Closing a dialog hands the keyboard back to the terminal.
  await page.getByRole("button", { name: "New Project" }).click();
  await page.getByRole("dialog").getByText("AI Agent", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  assert.ok(await focusInTerminal(page), "the terminal did not get the keyboard back after the dialog");

  // Another agent from the selector: a new session running that agent; the stored template stays.
  await page.getByRole("button", { name: /Choose the agent/ }).click();
  await page.getByRole("menuitemradio", { name: "Gemini" }).click();
  await waitForTerminal(page, "Fake agent ready: gemini --yolo");
  assert.ok(!(await terminalText(page)).includes("agent heard"), "the old session's output is still shown");
  assert.equal(registry().projects.find((p) => p.id === project.id).template, "codex");
  await page.getByRole("button", { name: /Choose the agent/ }).click();
  await page.getByRole("menuitemradio", { name: "ChatGPT" }).click();
  await waitForTerminal(page, "Fake agent ready: codex");
});

test("the preview shows the starter page of the project's Go development server", async (t) => {
  if (blocked || !project) return t.skip(blocked ?? "no project");
  if (!haveGo) return t.skip("Debian's Go (/usr/lib/go) is not installed");
  const { page } = browser;
  // The project keeps the template's .air.toml: with no module proxy and an empty module cache the air
  // tool cannot be fetched, so the backend runs the project with its built-in watcher.
  assert.ok(existsSync(join(project.path, ".air.toml")), "the template's .air.toml is missing");
  const r = row(page, "Tea Shop");
  await r.getByRole("button", { name: "Stop server" }).click();
  await page.getByText("Start the server to preview").waitFor();
  await r.getByRole("button", { name: "Start server" }).click();
  // The row buttons leave the selection alone.
  assert.equal(await r.getAttribute("data-active"), "true");
  await page.locator('[data-slot="preview-panel"][data-state="ready"]').waitFor({ timeout: 180000 });
  await page.getByTestId("preview-address").getByText(`localhost:${project.port}`).waitFor();
  await frame(page).getByText("Let's build something.").waitFor({ timeout: 30000 });
  await shot(page, "workspace-03-three-panels");
});

test("an edit of routes.go rebuilds the server and the preview reloads by itself", async (t) => {
  if (blocked || !project || !haveGo) return t.skip(blocked ?? "no running project");
  const { page } = browser;
  await until("the hot-reload path in the log", () => backendLog().includes("Hot reload: built-in watcher (the air tool could not be fetched)"));
  const routes = join(project.path, "routes.go");
  const original = readFileSync(routes, "utf8");
  const call = 'render(w, "index.html", homePage{Title: "My App", DevMode: devMode})';
  assert.ok(original.includes(call), "the template's home handler has changed");
  writeFileSync(
    routes,
    original.replace(call, 'w.Header().Set("Content-Type", "text/html; charset=utf-8")\n\t_, _ = w.Write([]byte("<h1>Fresh tea, brewed by an edit</h1>"))'),
  );
  // Nobody reloads the page here: the preview notices the rebuilt server on its own.
  await frame(page).getByRole("heading", { name: "Fresh tea, brewed by an edit" }).waitFor({ timeout: 180000 });
  assert.equal(await frame(page).getByText("Let's build something.").count(), 0);
  await shot(page, "workspace-03-preview-after-edit");
  // The later steps look at the starter page, which the next rebuild brings back.
  writeFileSync(routes, original);
  await frame(page).getByText("Let's build something.").waitFor({ timeout: 180000 });
});

test("the mobile toggle shows the page in a 375 × 700 phone outline", async (t) => {
  if (blocked || !project || !haveGo) return t.skip(blocked ?? "no running project");
  const { page } = browser;
  await page.getByRole("button", { name: "Mobile preview" }).click();
  const phone = page.getByTestId("phone-outline");
  await phone.waitFor();
  const box = await phone.boundingBox();
  assert.equal(Math.round(box.width), 375);
  assert.equal(Math.round(box.height), 700);
  await frame(page).getByText("Let's build something.").waitFor();
  assert.equal(await page.getByRole("button", { name: "Mobile preview" }).getAttribute("aria-pressed"), "true");
  await shot(page, "workspace-04-mobile");
  await page.getByRole("button", { name: "Desktop preview" }).click();
  await phone.waitFor({ state: "detached" });
});

test("after the development server stops and starts again, the frame reloads by itself", async (t) => {
  if (blocked || !project || !haveGo) return t.skip(blocked ?? "no running project");
  const { page } = browser;
  // Mark the frame element and its page; a reload brings a new element with a fresh page.
  await page.getByTestId("preview-frame").evaluate((el) => (el.dataset.generation = "old"));
  const stopped = await app.call("stop_go_server", { id: project.id });
  assert.equal(stopped.status, 200, JSON.stringify(stopped.body));
  await page.locator('[data-slot="preview-panel"][data-state="reconnecting"]').waitFor({ timeout: 30000 });
  const started = await app.call("start_go_server", { id: project.id });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  await until("a reloaded frame", async () => (await page.locator('[data-testid="preview-frame"]:not([data-generation])').count()) === 1, 120000);
  await page.locator('[data-slot="preview-panel"][data-state="ready"]').waitFor();
  await frame(page).getByText("Let's build something.").waitFor({ timeout: 30000 });
});

test("export writes a ZIP holding the project's committed files", async (t) => {
  if (blocked || !project || !haveGo) return t.skip(blocked ?? "no running project");
  const { page } = browser;
  // A browser tab has no native save dialog: the page asks for a full path instead.
  const target = join(scratch, "exports", "tea-shop.zip");
  mkdirSync(join(scratch, "exports"), { recursive: true });
  page.once("dialog", (d) => {
    assert.equal(d.type(), "prompt");
    assert.ok(d.defaultValue().endsWith("tea-shop.zip"), d.defaultValue());
    void d.accept(target);
  });
  await page.getByRole("button", { name: "Export project as ZIP" }).click();
  await page.getByText("Project exported successfully").waitFor({ timeout: 30000 });
  assert.ok(zipEntries(target).includes("main.go"), `main.go missing from ${zipEntries(target).join(", ")}`);
});

test("the guided tour starts on a fresh layout and stays away once put away for good", async (t) => {
  if (blocked || !project) return t.skip(blocked ?? "no project");
  const { page } = browser;
  await page.reload();
  const card = page.getByTestId("tour-card");
  await card.getByRole("heading", { name: "AI Terminal" }).waitFor({ timeout: 30000 });
  await page.getByTestId("tour-spotlight").waitFor();
  await shot(page, "workspace-05-tour");
  for (const title of ["Agent Selector", "Live Preview", "Project Sidebar"]) {
    await card.getByRole("button", { name: "Next" }).click();
    await card.getByRole("heading", { name: title }).waitFor();
  }
  await card.getByRole("checkbox").click();
  await card.getByRole("button", { name: "Done" }).click();
  await card.waitFor({ state: "detached" });
  await until("onboarding_completed in the preferences", async () => (await app.call("load_preferences")).body.ok?.onboarding_completed === true, 10000);
});

test("delete through the dialog removes the row and the project's folder", async (t) => {
  if (blocked || !project) return t.skip(blocked ?? "no project");
  const { page } = browser;
  await row(page, "Tea Shop").getByRole("button", { name: "Delete project" }).click();
  const dialog = page.getByRole("alertdialog");
  await dialog.getByText("Delete project?").waitFor();
  await dialog.getByText("Tea Shop").waitFor();
  await dialog.getByRole("button", { name: "Delete" }).click();
  await row(page, "Tea Shop").waitFor({ state: "detached", timeout: 30000 });
  await until("the project folder to be removed", () => !existsSync(project.path));
  await page.locator('[data-slot="first-project-page"]').waitFor();
});
