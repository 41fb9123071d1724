// The account round trip with a complete toolchain: a refused code, the service's own sign-in page
// reached through "Sign in with Google", the account shown in the preferences, and signing out.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete } from "../lib/data.mjs";
import { signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { findExecutable, startService, startTalven, tempDir } from "../lib/processes.mjs";

let service;
let app;
let browser;
let openerDir;
let openedFile;
let blocked = null;

before(async () => {
  if (findExecutable("talven-service")) service = await startService();
  // The browser opener records what it was asked to open, so the test can open it itself.
  openerDir = tempDir("opener");
  openedFile = join(openerDir, "opened.txt");
  const opener = join(openerDir, "opener.sh");
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" > '${openedFile}'\n`, { mode: 0o755 });
  app = await startTalven({
    serviceUrl: service?.url,
    prepare: (dataDir) => markSetupComplete(dataDir),
    env: { TALVEN_OPENER: opener },
  });
  browser = await launchBrowser();
  blocked = await whyNot(app, { programs: ["talven-service"], parts: ["auth", "setup", "preferences"] });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.stop();
  if (openerDir) rmSync(openerDir, { recursive: true, force: true });
});

async function waitForOpenedUrl(timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (existsSync(openedFile)) {
      const url = readFileSync(openedFile, "utf8").split("\n").find((l) => /^https?:\/\//.test(l));
      if (url) return url;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the opener was never asked to open a URL");
}

/**
 * Fills the service's sign-in page and presses Continue. The page then shows the one-time code (and
 * follows the app's talven:// link, which a browser without the app cannot); the code is read from it.
 */
async function continueOnServicePage(url, { name, email }) {
  const tab = await browser.context.newPage();
  try {
    await tab.goto(url);
    await tab.getByRole("heading", { name: "Sign in to talven" }).waitFor();
    await tab.getByLabel("Name").fill(name);
    await tab.getByLabel("Email").fill(email);
    await tab.getByRole("button", { name: "Continue" }).click();
    await tab.getByRole("heading", { name: "You are signed in" }).waitFor();
    const code = await tab.locator("#code").getAttribute("data-code");
    const link = await tab.getByRole("link", { name: "Open talven" }).getAttribute("href");
    assert.equal(link, `talven://auth?code=${code}`);
    return code;
  } finally {
    await tab.close();
  }
}

test("a code the service does not know is refused in plain words, and the user stays signed out", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await page.goto(app.url);
  await page.getByText("Paste code manually").click();
  await page.getByLabel("Sign-in code or talven:// link").fill("not-a-code-the-service-gave");
  await page.getByRole("button", { name: "Connect" }).click();
  const alert = page.getByRole("alert");
  await alert.getByText("This code is invalid or has expired. Get a new one from the sign-in page.").waitFor();
  await page.getByText("Welcome to talven").waitFor();
  assert.equal((await app.call("auth_get_session")).body.ok, null);
  assert.ok(!existsSync(join(app.dataDir, "auth.json")), "a refused code left a session file");
});

test("a one-time code works once: used again it is refused", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  let code;
  await signInByPasting(page, app, service.url, {
    beforeConnect: async () => {
      code = await page.getByLabel("Sign-in code or talven:// link").inputValue();
    },
  });
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  const again = await app.call("auth_exchange_code", { code });
  assert.equal(again.status, 400, JSON.stringify(again.body));
  assert.equal(again.body.error.type, "ExchangeFailed");
  // The refused second exchange leaves the session of the first alone.
  assert.ok((await app.call("auth_get_session")).body.ok?.token);
});

test("Sign Out in the preferences returns to the sign-in screen and forgets the session", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await page.keyboard.press("Control+,");
  const dialog = page.getByTestId("preferences-dialog");
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "Sign Out" }).click();
  await page.getByText("Welcome to talven").waitFor();
  await dialog.waitFor({ state: "detached" });
  assert.equal((await app.call("auth_get_session")).body.ok, null);
  assert.ok(!existsSync(join(app.dataDir, "auth.json")), "the session file is still there");
});

test("Sign in with Google opens the service's page; its code signs in as the user entered there", async (t) => {
  if (blocked) return t.skip(blocked);
  // Opening the browser is the desktop shell's facility; a build without it refuses auth_sign_in.
  const probe = await app.call("auth_sign_in");
  if (probe.status !== 200 && /not available in this build/.test(JSON.stringify(probe.body.error))) {
    return t.skip("the desktop shell's URL opener is not in this build: auth_sign_in cannot open the browser");
  }
  assert.equal(probe.status, 200, JSON.stringify(probe.body));
  rmSync(openedFile, { force: true });

  const { page } = browser;
  await page.goto(app.url);
  await page.getByRole("button", { name: "Sign in with Google" }).click();
  const url = await waitForOpenedUrl();
  assert.equal(url, `${service.url}/auth/desktop-login`);
  assert.equal(await page.getByRole("alert").count(), 0);

  // The page says where to go on, with the paste field next to it.
  await page.getByTestId("browser-opened").getByText("Your browser opened the talven sign-in page.").waitFor();
  const code = await continueOnServicePage(url, { name: "Ada Lovelace", email: "ada@example.test" });
  assert.ok(code, "the service page shows no code");
  // The talven:// hand-over belongs to the desktop shell; pasting is the way the page offers without it.
  await page.getByLabel("Sign-in code or talven:// link").fill(code);
  await page.getByRole("button", { name: "Connect" }).click();
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });

  await page.keyboard.press("Control+,");
  const account = page.getByTestId("account-email");
  await account.getByText("ada@example.test").waitFor();
  await page.getByTestId("preferences-dialog").getByText("Ada Lovelace").waitFor();
  await shot(page, "13-account-from-service-page");
});

test(
  "a talven:// link from a second launch signs the running app in",
  { skip: "the desktop shell's deep-link hand-over (a second launch's talven:// argument becoming deep-link-received) is not in this build" },
  () => {},
);
