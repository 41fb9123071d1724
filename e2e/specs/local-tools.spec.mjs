// A new user whose network does not reach the toolchain hosts, with Go and an agent CLI already
// installed: setup fails, the setup screen offers the tools installed on this computer, and with them the
// app works as with its own toolchain: a project is created and its development server answers.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markTourSeen, writeEmptyRegistry } from "../lib/data.mjs";
import { signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, findExecutable, startService, startTalven, tempDir } from "../lib/processes.mjs";
import { until } from "../lib/wait.mjs";

const DEBIAN_GO = "/usr/lib/go/bin/go";
const fakes = join(dirname(fileURLToPath(import.meta.url)), "..", "fakes");

let service;
let app;
let browser;
let scratch;
let bin;
let blocked = null;

before(async () => {
  if (!existsSync(DEBIAN_GO)) {
    blocked = "Debian's Go (/usr/lib/go) is not installed";
    return;
  }
  if (findExecutable("talven-service")) service = await startService();
  const port = await closedPort();
  scratch = tempDir("local-tools");
  const home = join(scratch, "home");
  mkdirSync(home, { recursive: true });
  // Claude Code installed on the computer: the fake that honours its command lines.
  bin = join(scratch, "bin");
  mkdirSync(bin, { recursive: true });
  for (const file of ["claude", "chat-turn.jsonl"]) copyFileSync(join(fakes, file), join(bin, file));
  chmodSync(join(bin, "claude"), 0o755);
  // Every download source and installer points at a closed port (startTalven): setup cannot finish.
  app = await startTalven({
    serviceUrl: service?.url,
    prepare: (dataDir) => {
      writeEmptyRegistry(dataDir, port);
      markTourSeen(dataDir);
    },
    env: {
      PATH: `${bin}:${dirname(DEBIAN_GO)}:/usr/bin:/bin`,
      // Nothing here may reach the module proxy; Go's caches live in this test's folders.
      GOPROXY: "off",
      GOCACHE: join(scratch, "gocache"),
      GOMODCACHE: join(scratch, "gomodcache"),
      HOME: home,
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


const registry = () => JSON.parse(readFileSync(join(app.dataDir, "projects.json"), "utf8"));
const setupStatus = () => JSON.parse(readFileSync(join(app.dataDir, "tools", "setup-status.json"), "utf8"));

async function pageTitle(port) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}/`);
    return r.ok ? ((await r.text()).match(/<title>([^<]*)<\/title>/)?.[1] ?? null) : null;
  } catch {
    return null;
  }
}

let chosen = false;

test("setup fails without the toolchain hosts and offers the tools installed on this computer", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await signInByPasting(page, app, service.url);
  await page.getByRole("heading", { name: "Setup could not finish" }).waitFor({ timeout: 60000 });
  const offer = page.getByTestId("local-tools");
  await offer.getByText("Tools found on this computer").waitFor({ timeout: 60000 });
  // Which tools, where, and which version: Debian's Go, the Claude Code on the PATH; Codex is missing.
  const go = offer.getByTestId("local-tool-go");
  await go.getByText(DEBIAN_GO).waitFor();
  assert.match(await go.textContent(), /go version go1\.\d+/);
  const claude = offer.getByTestId("local-tool-claude");
  await claude.getByText(join(bin, "claude")).waitFor();
  await claude.getByText("2.1.0 (Claude Code)").waitFor();
  await offer.getByTestId("local-tool-codex").getByText("Not found").waitFor();
  await offer.getByTestId("local-tool-ko").getByText("Not found — needed only to deploy").waitFor();
  // Retry stays the first choice; the private toolchain is the default.
  await page.getByRole("button", { name: "Retry" }).waitFor();
  await offer.scrollIntoViewIfNeeded();
  await shot(page, "local-tools-01-offer");

  await offer.getByRole("button", { name: "Use the tools installed on this computer" }).click();
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  await page.locator('[data-slot="first-project-page"]').getByText("Create your first project").waitFor();
  const status = setupStatus();
  assert.equal(status.local_tools.go, DEBIAN_GO);
  assert.equal(status.local_tools.claude, join(bin, "claude"));
  assert.equal((await app.call("check_setup")).body.ok, true);
  await shot(page, "local-tools-02-main-layout");
  chosen = true;
});

test("with those tools a new project is created and its development server answers", async (t) => {
  if (blocked) return t.skip(blocked);
  if (!chosen) return t.skip("the tools on this computer were not chosen");
  const { page } = browser;
  const first = page.locator('[data-slot="first-project-page"]');
  await first.getByRole("button", { name: /Claude/ }).click();
  await first.getByPlaceholder("My awesome project").fill("Tea Shop");
  await first.getByRole("button", { name: "Create Project" }).click();
  await page.getByTestId("workspace-panels").waitFor({ timeout: 60000 });
  const project = registry().projects.find((p) => p.name === "Tea Shop");
  assert.ok(project, "the project is not in the registry");
  // Built and run by Debian's Go from the PATH, with nothing from the network.
  await until("the project's server to answer", async () => (await pageTitle(project.port)) === "My App", 120000);
  assert.ok(registry().projects[0].go_server_pid, "no server pid recorded");
  // The preview shows the starter page the server answers with.
  await page.locator('[data-slot="preview-panel"][data-state="ready"]').waitFor({ timeout: 120000 });
  await page.getByTestId("preview-address").getByText(`localhost:${project.port}`).waitFor();
  await shot(page, "local-tools-03-project-running");
});
