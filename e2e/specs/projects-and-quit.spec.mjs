// A signed-in user without projects: the first-project page, a project created by the backend showing
// up in the main layout, the last active project's development server started by the page, and a
// confirmed quit that ends the backend and that server.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete, markTourSeen, useSystemGo, writeEmptyRegistry } from "../lib/data.mjs";
import { signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, findExecutable, startService, startTalven } from "../lib/processes.mjs";
import { until } from "../lib/wait.mjs";

let service;
let app;
let browser;
let haveGo = false;
let blocked = null;
let project = null;

before(async () => {
  if (findExecutable("talven-service")) service = await startService();
  const port = await closedPort();
  app = await startTalven({
    serviceUrl: service?.url,
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeEmptyRegistry(dataDir, port);
      markTourSeen(dataDir);
      haveGo = useSystemGo(dataDir);
    },
    // Nothing here may reach the module proxy.
    env: { GOPROXY: "off" },
  });
  browser = await launchBrowser();
  blocked = await whyNot(app, { programs: ["talven-service"], parts: ["auth", "setup", "preferences"] });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.stop();
});

const registry = () => JSON.parse(readFileSync(join(app.dataDir, "projects.json"), "utf8"));

/** Running, not merely an unreaped zombie (a container's first process may never reap orphans). */
function processAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

/** The title the project's server answers "/" with; null while nothing answers. */
async function pageTitle() {
  try {
    const r = await fetch(`http://127.0.0.1:${project.port}/`);
    return r.ok ? ((await r.text()).match(/<title>([^<]*)<\/title>/)?.[1] ?? null) : null;
  } catch {
    return null;
  }
}


test("without projects the main layout shows the first-project page instead of the panels", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await signInByPasting(page, app, service.url);
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  await page.locator('[data-slot="first-project-page"]').waitFor();
  assert.equal(await page.getByTestId("workspace-panels").count(), 0);
});

test("a project created by the backend opens in the three panels after a reload", async (t) => {
  if (blocked) return t.skip(blocked);
  // Creating from the page comes with the project list; the backend's answer is what the page reads.
  const created = await app.call("create_project", { name: "Tea Shop", template: "claude" });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  project = created.body.ok;
  assert.equal(project.slug, "tea-shop");
  assert.ok(existsSync(join(project.path, "main.go")), "the template was not copied");
  assert.ok(!existsSync(join(project.path, "local.db")), "the template's database was copied");

  const { page } = browser;
  await page.reload();
  await page.getByTestId("workspace-panels").waitFor({ timeout: 30000 });
  assert.equal(await page.locator('[data-slot="first-project-page"]').count(), 0);
  await shot(page, "14-created-project");
});

test("the last active project's development server is started by the page when the layout opens", async (t) => {
  if (blocked) return t.skip(blocked);
  if (!project) return t.skip("no project was created");
  if (!haveGo) return t.skip("Debian's Go (/usr/lib/go) is not installed");
  // The template's .air.toml stays: air is not in the module cache and the module proxy is off, so the
  // backend runs the project with its built-in watcher and the page says so once.
  assert.ok(existsSync(join(project.path, ".air.toml")));
  const prefs = await app.call("load_preferences");
  assert.equal(prefs.status, 200, JSON.stringify(prefs.body));
  const saved = await app.call("save_preferences", {
    preferences: { ...prefs.body.ok, last_active_project_id: project.id },
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));

  const { page } = browser;
  await page.reload();
  await page.getByTestId("workspace-panels").waitFor({ timeout: 30000 });
  // Told once, as a toast, as soon as the page has started the server.
  await page.getByText("Hot reload: built-in watcher (the air tool could not be fetched)").waitFor({ timeout: 30000 });
  await shot(page, "15-hot-reload-built-in");
  await until("the recorded server pid", () => registry().projects[0]?.go_server_pid);
  // The server answers on the project's port once Go has built it.
  await until("the project's server to answer", async () => (await pageTitle()) === "My App", 120000);
});

test("an edit to the project is served after the watcher rebuilds it", async (t) => {
  if (blocked) return t.skip(blocked);
  if (!project || !haveGo) return t.skip("no running project");
  const routes = join(project.path, "routes.go");
  writeFileSync(routes, readFileSync(routes, "utf8").replace('Title: "My App"', 'Title: "Tea Shop Live"'));
  await until("the edited page", async () => (await pageTitle()) === "Tea Shop Live", 60000);
});

test("Quit in the quit dialog ends the backend and the servers it started", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  const pid = registry().projects[0]?.go_server_pid ?? null;
  const close = await app.call("plugin:window|close");
  assert.equal(close.status, 200, JSON.stringify(close.body));
  const dialog = page.getByRole("alertdialog");
  await dialog.getByText("Quit Application?").waitFor();
  const exited = new Promise((resolve) => app.child.once("exit", (code, signal) => resolve({ code, signal })));
  await dialog.getByRole("button", { name: "Quit" }).click();
  const { code, signal } = await Promise.race([
    exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error("the backend did not exit after Quit")), 20000)),
  ]);
  assert.equal(signal, null);
  assert.equal(code, 0);
  if (pid !== null) {
    assert.ok(!processAlive(pid), `the development server ${pid} outlived the quit`);
    assert.equal(registry().projects[0].go_server_pid, null);
    // The watcher's server (not the recorded first build) is gone too.
    assert.equal(await pageTitle(), null);
  }
});
