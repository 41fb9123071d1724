// Deploys and cloud workspaces as a signed-in user sees them: the cloud section over a service holding
// two workspaces, a managed deploy with the fake ko and flyctl, the jobs list with a job's log, the
// removal of the deployed site, and own-account deploys to Fly.io with flyctl signed in and not.
import assert from "node:assert/strict";
import { cpSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete, useSystemGo, writeOneProject } from "../lib/data.mjs";
import { FAKE_FLY_TOOL, installFakeFlyTools } from "../lib/fake-fly.mjs";
import { signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, findExecutable, repoRoot, startService, startTalven, tempDir } from "../lib/processes.mjs";
import { until } from "../lib/wait.mjs";

const PROJECT_ID = "0f8e2a4c-3b1d-4e5f-9a7b-6c5d4e3f2a1b";
const FLY_TOKEN = "fo1_e2e_user_token_do_not_show";

function workspace(id, name, slug, machineState) {
  const at = "2026-01-02T03:04:05Z";
  return {
    id,
    name,
    slug,
    machineState,
    region: "iad",
    template: "claude",
    errorMessage: machineState === "error" ? "machine crashed" : null,
    createdAt: at,
    updatedAt: at,
    appName: `talven-${slug}`,
    deployToken: "FlyV1 seeded",
    maxMachines: 1,
  };
}

let service;
let app;
let browser;
let tools;
let scratch;
let blocked = null;

before(async () => {
  blocked = await whyNot(null, { programs: ["talven-service", FAKE_FLY_TOOL] });
  if (blocked) return;
  scratch = tempDir("deploy-scratch");
  service = await startService({
    state: {
      sessions: [],
      workspaces: [workspace("ws-started", "Portfolio", "portfolio", "started"), workspace("ws-error", "Old Shop", "old-shop", "error")],
    },
  });
  const projectPort = await closedPort();
  app = await startTalven({
    serviceUrl: service.url,
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeOneProject(dataDir, projectPort);
      // The deploy control sits in the preview's toolbar, which shows once the project's development
      // server answers: the project holds the template and runs on Debian's Go.
      cpSync(join(repoRoot, "workspace-go"), join(dataDir, "projects", "hello-web"), { recursive: true });
      if (!useSystemGo(dataDir)) blocked = "Debian's Go (/usr/lib/go) is not installed";
      // The project opens at once and no tour covers the page.
      writeFileSync(
        join(dataDir, "preferences.json"),
        JSON.stringify({ theme: "light", language: null, last_active_project_id: PROJECT_ID, onboarding_completed: true }),
      );
      tools = installFakeFlyTools(dataDir, join(dirname(dataDir), "home"));
    },
    // Nothing here may reach the module proxy; Go's caches live in this test's folders.
    env: { GOPROXY: "off", GOCACHE: join(scratch, "gocache"), GOMODCACHE: join(scratch, "gomodcache") },
  });
  browser = await launchBrowser();
  blocked = blocked ?? (await whyNot(app, { parts: ["auth", "setup", "preferences"] }));
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** Waits for a condition outside the page (files the fakes write) with a deadline. */

const page = () => browser.page;
const deployButton = () => page().getByRole("button", { name: "Deploy", exact: true });
const cloud = () => page().getByTestId("cloud-section");
const toast = (text) => page().locator("[data-sonner-toast]").filter({ hasText: text });

async function menuItems(name) {
  await cloud().getByRole("button", { name: `More actions for ${name}` }).click();
  const menu = page().getByRole("menu");
  await menu.waitFor();
  const items = await menu.getByRole("menuitem").allTextContents();
  return items;
}

async function closeMenu() {
  await page().keyboard.press("Escape");
  await page().getByRole("menu").waitFor({ state: "hidden" });
}

async function openDeployPopover() {
  await deployButton().click();
  const popover = page().getByTestId("deploy-popover");
  await popover.waitFor();
  return popover;
}

async function closePopover(testId) {
  await page().keyboard.press("Escape");
  await page().getByTestId(testId).waitFor({ state: "hidden" });
}

test("the cloud section lists the service's workspaces with their state and menus", async (t) => {
  if (blocked) return t.skip(blocked);
  await signInByPasting(page(), app, service.url);
  await page().locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  const rows = cloud().getByTestId("workspace-row");
  await rows.filter({ hasText: "Old Shop" }).waitFor();
  assert.equal(await cloud().getByRole("heading", { name: "Cloud" }).count(), 1);

  const started = rows.filter({ hasText: "Portfolio" });
  const failed = rows.filter({ hasText: "Old Shop" });
  assert.equal(await started.getByTestId("workspace-status-dot").getAttribute("aria-label"), "Started");
  assert.equal(await failed.getByTestId("workspace-status-dot").getAttribute("aria-label"), "Error");
  assert.match(await started.innerText(), /portfolio\.talven\.dev/);
  const colour = (row) => row.getByTestId("workspace-status-dot").evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.notEqual(await colour(started), await colour(failed));

  assert.deepEqual(await menuItems("Portfolio"), ["Stop", "Open in browser", "Delete"]);
  await shot(page(), "deploy-01-cloud-section-menu");
  await closeMenu();
  // A workspace in error can be neither started nor stopped.
  assert.deepEqual(await menuItems("Old Shop"), ["Open in browser", "Delete"]);
  await closeMenu();
  await shot(page(), "deploy-02-cloud-section");
});

test("a managed deploy of a typed name runs, announces its address and links the project", async (t) => {
  if (blocked) return t.skip(blocked);
  const release = join(scratch, "release-managed");
  tools.ko.scenario({ build: { output: [{ out: "building image for hello-web" }, { err: "2026/01/02 pushing layer" }], wait_for: release } });
  tools.flyctl.scenario({ deploy: { output: [{ out: "==> Monitoring deployment" }, { out: "v1 deployed successfully" }] } });

  const popover = await openDeployPopover();
  assert.match(await popover.innerText(), /Choose a subdomain for your live site\./);
  await popover.getByRole("textbox", { name: "Site name" }).fill("My Cool App!");
  assert.equal(await popover.getByTestId("deploy-name-hint").innerText(), "my-cool-app.talven.dev");
  await shot(page(), "deploy-03-popover-hint");
  await popover.getByRole("button", { name: "Deploy to my-cool-app.talven.dev" }).click();

  // Running: the control is busy and the jobs button shows the running dot.
  const busy = page().getByRole("button", { name: "Deploying..." });
  await busy.waitFor();
  assert.equal(await busy.isDisabled(), true);
  await page().getByTestId("deploy-jobs-running-dot").waitFor();
  await page().getByRole("button", { name: "Deploy jobs" }).click();
  const jobs = page().getByTestId("deploy-jobs-popover");
  await jobs.getByRole("button", { name: "Cancel deploy" }).waitFor();
  assert.equal(await jobs.getByRole("button", { name: "Clear finished" }).count(), 0);
  await shot(page(), "deploy-04-jobs-running");
  await closePopover("deploy-jobs-popover");

  writeFileSync(release, "go");
  await toast("Deployed to my-cool-app.talven.dev").waitFor({ timeout: 60000 });
  await deployButton().waitFor();
  const deployed = await openDeployPopover();
  await deployed.getByRole("button", { name: "Deploy to my-cool-app.talven.dev" }).waitFor();
  assert.match(await deployed.innerText(), /Current project deploys to my-cool-app\.talven\.dev/);
  assert.equal(await deployed.getByRole("textbox").count(), 0);
  const site = deployed.getByRole("link", { name: "my-cool-app.talven.dev" });
  assert.equal(await site.getAttribute("href"), "https://my-cool-app.talven.dev");
  assert.equal(await site.getAttribute("title"), "my-cool-app.talven.dev — Hello Web");
  await shot(page(), "deploy-05-popover-deployed");
  await closePopover("deploy-popover");
  // The new workspace joins the cloud list.
  await cloud().getByTestId("workspace-row").filter({ hasText: "my-cool-app.talven.dev" }).waitFor();
});

test("the jobs popover shows the finished job and its log", async (t) => {
  if (blocked) return t.skip(blocked);
  await page().getByRole("button", { name: "Deploy jobs" }).click();
  const jobs = page().getByTestId("deploy-jobs-popover");
  const row = jobs.getByTestId("deploy-job-row").filter({ hasText: "my-cool-app" });
  await row.getByRole("img", { name: "Succeeded" }).waitFor();
  assert.match(await row.innerText(), /\d+s/);
  await jobs.getByRole("button", { name: "Clear finished" }).waitFor();
  await shot(page(), "deploy-06-jobs-list");
  await row.getByRole("button", { name: "my-cool-app" }).click();
  const log = jobs.getByRole("log", { name: "Deploy log of my-cool-app" });
  const text = await log.innerText();
  for (const line of ["building image for hello-web", "[stderr] 2026/01/02 pushing layer", "v1 deployed successfully"]) {
    assert.ok(text.includes(line), `the log lacks ${line}:\n${text}`);
  }
  assert.equal(await log.evaluate((el) => getComputedStyle(el).fontFamily.includes("mono")), true);
  await shot(page(), "deploy-07-job-log");
  await closePopover("deploy-jobs-popover");
});

test("removing the deployed site unlinks the project and deletes its workspace", async (t) => {
  if (blocked) return t.skip(blocked);
  const popover = await openDeployPopover();
  await popover.getByRole("button", { name: "Remove my-cool-app.talven.dev" }).click();
  await toast("Removed my-cool-app.talven.dev").waitFor();
  // The control offers a new name again and the site is gone from both lists.
  await popover.getByRole("textbox", { name: "Site name" }).waitFor();
  assert.equal(await popover.getByTestId("deployed-sites").count(), 0);
  await closePopover("deploy-popover");
  await cloud().getByTestId("workspace-row").filter({ hasText: "my-cool-app" }).waitFor({ state: "detached" });
  const projects = JSON.parse(readFileSync(join(app.dataDir, "projects.json"), "utf8")).projects;
  assert.equal(projects[0].deployed_slug ?? null, null);
});

test("with the own-account preference, deploys go to Fly.io with flyctl signed in and not", async (t) => {
  if (blocked) return t.skip(blocked);
  // The preference.
  await page().getByRole("button", { name: "Settings" }).click();
  const dialog = page().getByTestId("preferences-dialog");
  await dialog.getByRole("button", { name: "Deploy", exact: true }).click();
  await dialog.getByRole("combobox", { name: "Deploy to" }).click();
  await page().getByRole("option", { name: "my Fly.io account" }).click();
  await toast("Preferences saved").waitFor();
  await shot(page(), "deploy-08-preferences");
  assert.equal(JSON.parse(readFileSync(join(app.dataDir, "preferences.json"), "utf8")).deploy_mode, "own-account");
  await page().keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await deployButton().getAttribute("title"), "Deploy to Fly.io");

  // flyctl signed in: no login, the app is created and deployed.
  tools.ko.scenario({ build: { output: [{ out: "pushed fly-site" }] } });
  tools.flyctl.scenario({
    "auth whoami": { exit: 0 },
    "apps info": { exit: 1 },
    "apps create": { exit: 0 },
    "auth token": { stdout: `${FLY_TOKEN}\n` },
    deploy: { output: [{ out: "==> Deploying fly-site" }, { out: "fly-site deployed" }] },
  });
  let popover = await openDeployPopover();
  assert.match(await popover.innerText(), /Deploy to your own Fly\.io account\. Choose an app name\./);
  await popover.getByRole("textbox", { name: "Site name" }).fill("Fly Site");
  assert.equal(await popover.getByTestId("deploy-name-hint").innerText(), "fly-site.fly.dev");
  await shot(page(), "deploy-09-popover-fly");
  await page().keyboard.press("Enter");
  const flyDone = toast("Deployed to fly-site.fly.dev");
  await flyDone.waitFor({ timeout: 60000 });
  assert.equal(tools.flyctl.commands().includes("auth login"), false);
  assert.equal(await toast("Authenticating with Fly.io...").count(), 0);

  // The token reached flyctl but never the job's log.
  await page().getByRole("button", { name: "Deploy jobs" }).click();
  const jobs = page().getByTestId("deploy-jobs-popover");
  await jobs.getByTestId("deploy-job-row").filter({ hasText: "fly-site" }).getByRole("button", { name: "fly-site" }).click();
  const log = await jobs.getByRole("log").innerText();
  assert.ok(log.includes("fly-site deployed"), log);
  assert.ok(!log.includes(FLY_TOKEN), "the Fly.io token shows in the deploy log");
  assert.equal(tools.flyctl.calls().filter((c) => c.command === "deploy").at(-1).env.FLY_API_TOKEN, FLY_TOKEN);
  await closePopover("deploy-jobs-popover");
  await flyDone.waitFor({ state: "hidden", timeout: 30000 });

  // flyctl signed out and the login refused: nothing is deployed.
  tools.flyctl.scenario({ "auth whoami": { exit: 1 }, "auth login": { exit: 1 } });
  popover = await openDeployPopover();
  await popover.getByRole("button", { name: "Deploy to fly-site.fly.dev" }).click();
  await toast("Fly.io authentication failed. Please try again.").waitFor();
  const deploys = tools.flyctl.commands().filter((c) => c === "deploy").length;
  assert.equal(await deployButton().isEnabled(), true);

  // flyctl signed out: the login runs (the user finishes it in the browser), then the deploy.
  const loggedIn = join(scratch, "fly-login-done");
  tools.flyctl.scenario({ "auth whoami": { exit: 1 }, "auth login": { wait_for: loggedIn } });
  const logins = tools.flyctl.commands().filter((c) => c === "auth login").length;
  await popover.getByRole("button", { name: "Deploy to fly-site.fly.dev" }).click();
  await toast("Authenticating with Fly.io...").waitFor();
  await until("the Fly.io login", () => tools.flyctl.commands().filter((c) => c === "auth login").length > logins);
  tools.flyctl.scenario({
    "auth whoami": { exit: 0 },
    "apps info": { exit: 0 },
    "auth token": { stdout: FLY_TOKEN },
    deploy: { output: [{ out: "fly-site redeployed" }] },
  });
  writeFileSync(loggedIn, "done");
  await toast("Deployed to fly-site.fly.dev").waitFor({ timeout: 60000 });
  assert.equal(tools.flyctl.commands().filter((c) => c === "deploy").length, deploys + 1);
});
