// A new user: the sign-in screen, a code pasted from the account service, then the toolchain setup,
// which fails because no download source can be reached, and offers Retry.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { findExecutable, startService, startTalven } from "../lib/processes.mjs";
import { startSlowDownloadServer } from "../lib/slow-download.mjs";

let service;
let app;
let browser;
const SIGN_IN_AND_SETUP = { programs: ["talven-service"], parts: ["auth", "setup"] };

before(async () => {
  if (findExecutable("talven-service")) service = await startService();
  app = await startTalven({ serviceUrl: service?.url });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.stop();
});

test("a new user sees the sign-in screen and the token leaves the address bar", async () => {
  const { page } = browser;
  await page.goto(app.url);
  await page.getByText("Welcome to talven").waitFor();
  await page.getByText("Sign in to deploy your projects").waitFor();
  await page.getByRole("button", { name: "Sign in with Google" }).waitFor();
  assert.ok(!page.url().includes(app.token), "the token is still in the address bar");
  assert.equal(await page.title(), "talven");
  await shot(page, "01-sign-in");
});

test("a close request on the sign-in screen asks first, and Cancel keeps the backend running", async () => {
  const { page } = browser;
  const close = await app.call("plugin:window|close");
  assert.equal(close.status, 200, JSON.stringify(close.body));
  const dialog = page.getByRole("alertdialog");
  await dialog.getByText("Quit Application?").waitFor();
  await dialog.getByText("All running servers and terminals will be stopped.").waitFor();
  await shot(page, "01b-quit-dialog-on-sign-in");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(app.child.exitCode, null, "the backend exited after Cancel");
  assert.equal((await app.call("list_projects")).status, 200);
  await page.getByText("Welcome to talven").waitFor();
});

test("signing in with a pasted code leads to the setup screen, which fails with Retry", async (t) => {
  const reason = await whyNot(app, SIGN_IN_AND_SETUP);
  if (reason) return t.skip(reason);
  const { page } = browser;
  await signInByPasting(page, app, service.url, { beforeConnect: () => shot(page, "02-sign-in-paste-code") });
  await page.getByRole("heading", { name: "Setup could not finish" }).waitFor({ timeout: 60000 });
  await page.getByText("Technical details").click();
  const failure = page.getByText(/^Setup failed: /);
  await failure.waitFor();
  const text = await failure.textContent();
  assert.ok(text.length > "Setup failed: ".length, `no reason given: ${text}`);
  assert.ok(!/not available in this build/.test(text), text);
  await page.getByRole("button", { name: "Retry" }).waitFor();
  await shot(page, "03-setup-failed");

  // The session is the backend's now, on disk.
  const session = await app.call("auth_get_session");
  assert.equal(session.status, 200);
  assert.ok(session.body.ok?.user?.email, "no session after the exchange");

  // Retry runs the setup again; with the sources still unreachable it fails again the same way.
  await page.getByRole("button", { name: "Retry" }).click();
  await page.getByRole("heading", { name: "Setup could not finish" }).waitFor({ timeout: 60000 });
});

test("while a download runs, the setup screen shows its step counter, label and a tip", async (t) => {
  const reason = await whyNot(app, SIGN_IN_AND_SETUP);
  if (reason) return t.skip(reason);
  const slow = await startSlowDownloadServer();
  const busy = await startTalven({ serviceUrl: service.url, env: { TALVEN_GO_DOWNLOAD_BASE: slow.url } });
  const second = await launchBrowser();
  try {
    const { page } = second;
    await signInByPasting(page, busy, service.url);
    await page.getByText("Setting up your environment").waitFor({ timeout: 30000 });
    await page.getByText("This may take a minute").waitFor();
    // Step 1 is done, Go is downloading: step 2 of 8, installing tools.
    await page.getByTestId("setup-counter").getByText("2/8").waitFor({ timeout: 30000 });
    await page.getByTestId("setup-label").getByText("Installing tools").waitFor();
    assert.ok((await page.getByTestId("setup-tip").textContent()).length > 0);
    await shot(page, "03b-setup-running");
  } finally {
    await second.close();
    await busy.stop();
    await slow.stop();
  }
});
