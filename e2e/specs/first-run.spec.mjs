// A new user's first minutes, as they meet them: a refused code and the whole talven:// link, the
// account service's code page, a setup that fails and one that is reloaded while it runs, a backend
// that restarts under the page, a page opened without its token, a saved French or Arabic preference
// before and after sign-in, and Quit in the browser. Every screen is checked with axe-core in the
// light and the dark theme.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { expectAccessible, expectAccessibleInBothThemes } from "../lib/axe.mjs";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete, writeOneProject, writePreferences, writeSession } from "../lib/data.mjs";
import { htmlAttr, htmlHasClass } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, findExecutable, startService, startTalven } from "../lib/processes.mjs";
import { obtainSignInCode } from "../lib/service.mjs";
import { startSlowDownloadServer } from "../lib/slow-download.mjs";

const REFUSED = "This code is invalid or has expired. Get a new one from the sign-in page.";
const CODE_FIELD = "Sign-in code or talven:// link";

let service;
let browser;
const running = [];

before(async () => {
  if (findExecutable("talven-service")) service = await startService();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const app of running) await app.stop();
  await service?.stop();
});

async function talven(options = {}) {
  const app = await startTalven({ serviceUrl: service?.url, ...options });
  running.push(app);
  return app;
}

/** A signed-in user with a complete toolchain and one project, in the given language. */
async function signedInTalven(prefs = {}) {
  const projectPort = await closedPort();
  return talven({
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeSession(dataDir);
      writeOneProject(dataDir, projectPort);
      writePreferences(dataDir, { onboarding_completed: true, ...prefs });
    },
  });
}

async function pasteCode(page, text) {
  const field = page.getByLabel(CODE_FIELD);
  if (!(await field.isVisible())) await page.getByText("Paste code manually").click();
  await field.fill(text);
  await field.press("Enter");
}

test("a refused code keeps the field and says so plainly; the whole talven:// link signs in; a failed setup explains itself", async (t) => {
  const app = await talven();
  const reason = await whyNot(app, { programs: ["talven-service"], parts: ["auth", "setup"] });
  if (reason) return t.skip(reason);
  const { page } = browser;
  await page.goto(app.url);
  await page.getByRole("heading", { level: 1, name: "Welcome to talven" }).waitFor();
  await expectAccessibleInBothThemes(page, "the sign-in screen");

  await pasteCode(page, "not-a-code-the-service-gave");
  const alert = page.getByRole("alert");
  await alert.getByText(REFUSED).waitFor();
  assert.ok(!/Server returned|Bad Request/.test(await alert.textContent()), "the raw answer is shown");
  assert.equal(await page.getByLabel(CODE_FIELD).inputValue(), "not-a-code-the-service-gave");
  await expectAccessibleInBothThemes(page, "the sign-in screen with a refused code");
  await shot(page, "fr-01-sign-in-refused-code");

  // The whole link, as the browser's address bar or the service's page shows it.
  const code = await obtainSignInCode(service.url);
  await pasteCode(page, `talven://auth?code=${code}`);
  const failed = page.getByTestId("setup-failed");
  await failed.getByRole("heading", { level: 1, name: "Setup could not finish" }).waitFor({ timeout: 60000 });
  assert.equal(await failed.getByTestId("setup-failed-reason").textContent(), "talven could not download the tools it needs.");
  const advice = await failed.getByTestId("setup-failed-advice").textContent();
  assert.match(advice, /connected to the internet/);
  assert.match(advice, /proxy/);
  // The technical detail is there, folded away until asked for.
  const detail = failed.getByText(/^Setup failed: /);
  assert.equal(await detail.isVisible(), false);
  await failed.getByRole("button", { name: "Retry" }).waitFor();
  await failed.getByRole("button", { name: "Sign out" }).waitFor();
  await expectAccessibleInBothThemes(page, "the setup failure screen");
  await shot(page, "fr-02-setup-failed");
  await failed.getByText("Technical details").click();
  await detail.waitFor();
  assert.match(await detail.textContent(), /Failed to download/);
  await shot(page, "fr-03-setup-failed-details");

  // Retry runs it again (and fails the same way here); Sign out goes back to the sign-in screen.
  await failed.getByRole("button", { name: "Retry" }).click();
  await failed.getByRole("heading", { name: "Setup could not finish" }).waitFor({ timeout: 60000 });
  await failed.getByRole("button", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Welcome to talven" }).waitFor();
  assert.equal((await app.call("auth_get_session")).body.ok, null);
});

test("the account service's page shows a code with a copy button, and that code signs in", async (t) => {
  if (!service) return t.skip("talven-service is not built");
  const app = await talven();
  const tab = await browser.context.newPage();
  try {
    await tab.goto(`${service.url}/auth/desktop-login`);
    await tab.getByLabel("Name").fill("Grace Hopper");
    await tab.getByLabel("Email").fill("grace@example.test");
    await tab.getByRole("button", { name: "Continue" }).click();
    await tab.getByRole("heading", { name: "You are signed in" }).waitFor();
    await tab.getByText(/paste it into talven/).waitFor();
    await tab.getByRole("button", { name: "Copy code" }).waitFor();
    const code = await tab.locator("#code").getAttribute("data-code");
    assert.match(code ?? "", /^[0-9a-f]{64}$/);
    // The page still hands the link over to talven when the browser can.
    assert.equal(await tab.getByRole("link", { name: "Open talven" }).getAttribute("href"), `talven://auth?code=${code}`);
    await shot(tab, "fr-04-service-code-page");

    const { page } = browser;
    await page.goto(app.url);
    await pasteCode(page, code);
    await page.locator('[data-screen="setup"]').waitFor({ timeout: 30000 });
    assert.equal((await app.call("auth_get_session")).body.ok.user.email, "grace@example.test");
  } finally {
    await tab.close();
  }
});

test("a reload while the setup runs stays on the setup screen with live, announced progress", async (t) => {
  if (!service) return t.skip("talven-service is not built");
  const slow = await startSlowDownloadServer();
  try {
    const app = await talven({ env: { TALVEN_GO_DOWNLOAD_BASE: slow.url } });
    const { page } = browser;
    await page.goto(app.url);
    await pasteCode(page, await obtainSignInCode(service.url));
    const counter = page.getByTestId("setup-counter");
    await counter.getByText("2/8").waitFor({ timeout: 30000 });
    await page.getByRole("status").getByText("Step 2 of 8: Installing tools").waitFor();
    await expectAccessibleInBothThemes(page, "the setup screen");
    await shot(page, "fr-05-setup-running");

    await page.reload();
    await page.locator('[data-screen="setup"]').waitFor();
    // The first run is still downloading; its progress reaches the reloaded page.
    await counter.getByText("2/8").waitFor({ timeout: 30000 });
    assert.equal(await page.locator('[data-screen="main"]').count(), 0, "the main layout came before the tools");
    await shot(page, "fr-06-setup-after-reload");
  } finally {
    await slow.stop();
  }
});

test("when the backend goes away the page says so at once, and after a restart it says how to reopen talven", async () => {
  const app = await talven();
  const { page } = browser;
  await page.goto(app.url);
  await page.getByRole("heading", { name: "Welcome to talven" }).waitFor();

  await app.halt();
  const banner = page.getByTestId("connection-banner");
  await banner.getByText("talven is not reachable — reconnecting...").waitFor();
  // A call made meanwhile fails at once with the same words, not after minutes.
  await pasteCode(page, "any-code");
  await page.getByRole("alert").getByText(/talven is not reachable right now/).waitFor();
  await expectAccessibleInBothThemes(page, "the sign-in screen with the reconnect banner");
  await shot(page, "fr-07-reconnect-banner");

  await app.restart();
  const notice = page.locator('[data-screen="notice-restarted"]');
  await notice.getByRole("heading", { level: 1, name: "talven was restarted" }).waitFor();
  await notice.getByText(/Open the new address that talven printed when it started/).waitFor();
  assert.equal(await banner.count(), 0);
  await expectAccessibleInBothThemes(page, "the restart notice");
  await shot(page, "fr-08-restarted");

  // A reload with the old key says the same instead of sticking on "Loading...".
  await page.reload();
  await notice.getByRole("heading", { name: "talven was restarted" }).waitFor();

  // The address the restarted backend printed opens talven again (a fresh load, not a fragment change).
  await page.goto("about:blank");
  await page.goto(app.url);
  await page.getByRole("heading", { name: "Welcome to talven" }).waitFor();
});

test("opening the page without its token explains what happened and how to open talven", async () => {
  const app = await talven({ prepare: (d) => writeSession(d) });
  const fresh = await launchBrowser();
  try {
    const { page } = fresh;
    await page.goto(`${app.origin}/`);
    const notice = page.locator('[data-screen="notice-no-token"]');
    await notice.getByRole("heading", { level: 1, name: "This page is not connected to talven" }).waitFor();
    await notice.getByText(/#token=/).waitFor();
    assert.equal(await page.getByText("No backend token in the page address").count(), 0);
    await expectAccessibleInBothThemes(page, "the missing-token notice");
    await shot(page, "fr-09-no-token");
  } finally {
    await fresh.close();
  }
});

test("a saved French preference applies on the sign-in screen, where language and theme can be changed", async () => {
  const app = await talven({ prepare: (d) => writePreferences(d, { language: "fr", theme: "light" }) });
  const { page } = browser;
  await page.goto(app.url);
  await page.getByRole("heading", { level: 1, name: "Bienvenue dans talven" }).waitFor();
  assert.equal(await htmlAttr(page, "lang"), "fr");
  await page.getByText("Coller le code manuellement").waitFor();

  await page.getByRole("combobox", { name: "Thème de couleurs" }).click();
  await page.getByRole("option", { name: "Sombre" }).click();
  assert.ok(await htmlHasClass(page, "dark"));
  await page.getByText("Préférences enregistrées").waitFor();
  await expectAccessible(page, "the French sign-in screen (dark)");
  await shot(page, "fr-10-sign-in-french-dark");
  const saved = JSON.parse(readFileSync(join(app.dataDir, "preferences.json"), "utf8"));
  assert.equal(saved.theme, "dark");
  assert.equal(saved.language, "fr");

  await page.getByRole("combobox", { name: "Langue" }).click();
  await page.getByRole("option", { name: "English" }).click();
  await page.getByRole("heading", { name: "Welcome to talven" }).waitFor();
});

test("in Arabic the arrow is mirrored, toasts sit at the start side and the toggles say what they hide", async () => {
  const app = await signedInTalven({ language: "ar", theme: "light" });
  const { page } = browser;
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(app.url);
  await page.locator('[data-screen="main"]').waitFor();
  assert.equal(await htmlAttr(page, "dir"), "rtl");
  await page.getByRole("button", { name: "إخفاء قائمة المشاريع" }).waitFor();
  await page.getByRole("button", { name: "إخفاء المعاينة" }).waitFor();

  const settings = page.getByRole("button", { name: "الإعدادات" });
  await settings.click();
  const dialog = page.getByTestId("preferences-dialog");
  await dialog.getByRole("button", { name: "المظهر" }).click();
  const arrow = dialog.getByTestId("breadcrumb-arrow");
  // Mirrored: turned half a turn (or flipped), so it points from "Preferences" to the pane, leftwards.
  const turn = await arrow.evaluate((el) => {
    const s = getComputedStyle(el);
    return { rotate: s.rotate, scale: s.scale, transform: s.transform };
  });
  assert.ok(turn.rotate === "180deg" || /^-1\b/.test(turn.scale) || /^matrix\(-1, /.test(turn.transform), `the breadcrumb arrow is not mirrored: ${JSON.stringify(turn)}`);

  // Two saves in a row: one toast, replaced, at the bottom of the start (right) side.
  await dialog.getByRole("combobox", { name: "سمة الألوان" }).click();
  await page.getByRole("option", { name: "داكن" }).click();
  await page.getByText("تم حفظ التفضيلات").waitFor();
  await dialog.getByRole("combobox", { name: "سمة الألوان" }).click();
  await page.getByRole("option", { name: "فاتح" }).click();
  await page.locator("[data-sonner-toast]").first().waitFor();
  await expectAccessibleInBothThemes(page, "the Arabic preferences dialog with a toast");
  await shot(page, "fr-11-arabic-preferences-toast");
  const toasts = page.locator("[data-sonner-toast]");
  assert.equal(await toasts.count(), 1, "the second save's toast stacked instead of replacing the first");
  const box = await toasts.first().boundingBox();
  const width = page.viewportSize().width;
  assert.ok(box.x + box.width > width - 60 && box.x > width / 2, `the toast is not at the start side: x=${box.x}, width=${box.width}`);
  assert.equal(await page.locator("[data-sonner-toaster]").getAttribute("dir"), "rtl");

  // Closing the dialog gives the focus back to the button that opened it.
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await settings.evaluate((el) => el === document.activeElement), true, "the focus did not return to the settings button");
});

test("preferences stay usable below 768 px: the side list becomes a menu of panes", async () => {
  const app = await signedInTalven({ language: "en", theme: "light" });
  const { page } = browser;
  try {
    await page.setViewportSize({ width: 600, height: 760 });
    await page.goto(app.url);
    await page.locator('[data-screen="main"]').waitFor();
    await page.keyboard.press("Control+,");
    const dialog = page.getByTestId("preferences-dialog");
    await dialog.waitFor();
    const panes = dialog.getByRole("combobox", { name: "Preferences section" });
    await panes.waitFor();
    assert.equal(await dialog.getByRole("navigation").isVisible(), false);
    await panes.selectOption("appearance");
    await dialog.getByRole("combobox", { name: "Color Theme" }).waitFor();
    await expectAccessibleInBothThemes(page, "the preferences dialog at 600 px");
    await shot(page, "fr-12-preferences-narrow");
  } finally {
    await page.setViewportSize({ width: 1280, height: 800 });
  }
});

test("the workspace passes the accessibility check, and after Quit in the browser the tab says talven has quit", async () => {
  const app = await signedInTalven({ language: "en", theme: "light" });
  const { page } = browser;
  await page.goto(app.url);
  await page.locator('[data-screen="main"]').waitFor();
  await page.getByTestId("workspace-panels").waitFor();
  await expectAccessibleInBothThemes(page, "the workspace");
  await shot(page, "fr-13-workspace");

  // On Linux the application menu opens from the title bar (no strip above the page).
  await page.getByRole("button", { name: "Application menu" }).click();
  await page.getByRole("menuitem", { name: "View" }).click();
  await expectAccessible(page, "the application menu");
  await shot(page, "fr-13b-app-menu");
  await page.getByRole("menuitem", { name: "Toggle Left Sidebar" }).click();
  await page.getByTestId("left-sidebar").waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Show project list" }).click();
  await page.getByTestId("left-sidebar").waitFor();

  const close = await app.call("plugin:window|close");
  assert.equal(close.status, 200, JSON.stringify(close.body));
  const dialog = page.getByRole("alertdialog");
  await dialog.getByText("Quit Application?").waitFor();
  await expectAccessibleInBothThemes(page, "the quit dialog");
  const exited = new Promise((r) => app.child.once("exit", r));
  await dialog.getByRole("button", { name: "Quit" }).click();
  const notice = page.locator('[data-screen="notice-quit"]');
  await notice.getByRole("heading", { level: 1, name: "talven has quit" }).waitFor();
  await exited;
  assert.equal(await page.getByTestId("connection-banner").count(), 0);
  await expectAccessibleInBothThemes(page, "the quit notice");
  await shot(page, "fr-14-quit");
});
