// A signed-in user whose toolchain is complete: the main layout, its sidebar shortcuts, the
// preferences dialog with language and theme, and the quit confirmation.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete, markTourSeen, writeOneProject } from "../lib/data.mjs";
import { htmlAttr, htmlHasClass, signInByPasting } from "../lib/flows.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, findExecutable, startService, startTalven } from "../lib/processes.mjs";

let service;
let app;
let browser;

// Every step below builds on the one before; once one cannot run, the rest cannot either.
let blocked = null;
let prefsBlocked = null;
const NEEDS = { programs: ["talven-service"], parts: ["auth", "setup"] };

before(async () => {
  if (findExecutable("talven-service")) service = await startService();
  const projectPort = await closedPort();
  app = await startTalven({
    serviceUrl: service?.url,
    prepare: (dataDir) => {
      markSetupComplete(dataDir);
      writeOneProject(dataDir, projectPort);
      // The guided tour would cover the layout this spec clicks through.
      markTourSeen(dataDir);
    },
  });
  browser = await launchBrowser();
  blocked = await whyNot(app, NEEDS);
  prefsBlocked = await whyNot(app, { parts: ["preferences"] });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.stop();
});

const visible = (locator) => locator.isVisible();

/** Widths of the shown panels as fractions of the group's width. */
async function panelShares(page) {
  const group = await page.getByTestId("workspace-panels").boundingBox();
  const share = async (id) => {
    const loc = page.getByTestId(id);
    if ((await loc.count()) === 0) return 0;
    return (await loc.boundingBox()).width / group.width;
  };
  return { left: await share("left-sidebar"), center: await share("center-panel"), right: await share("right-sidebar") };
}

function assertShares(actual, expected) {
  for (const k of Object.keys(expected)) {
    assert.ok(Math.abs(actual[k] - expected[k]) < 0.02, `${k}: ${actual[k].toFixed(3)} instead of ${expected[k]}`);
  }
}

test("with the setup complete, signing in reaches the main layout with three panels", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await signInByPasting(page, app, service.url);
  try {
    await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  } catch (e) {
    blocked = "the main layout was not reached";
    throw e;
  }
  await page.getByTestId("workspace-panels").waitFor();
  assert.ok(await visible(page.getByTestId("left-sidebar")));
  assert.ok(await visible(page.getByTestId("center-panel")));
  assert.ok(await visible(page.getByTestId("right-sidebar")));
  // Linux: no window buttons in the title bar.
  assert.equal(await page.getByRole("button", { name: "Close window" }).count(), 0);
  assertShares(await panelShares(page), { left: 0.1, center: 0.3, right: 0.6 });
  await shot(page, "04-main-layout");
});

test("Ctrl+1 and Ctrl+2 toggle the sidebars", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  const left = page.getByTestId("left-sidebar");
  const right = page.getByTestId("right-sidebar");
  await page.keyboard.press("Control+1");
  await left.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Show project list" }).waitFor();
  // The freed width is shared by the other two in proportion.
  assertShares(await panelShares(page), { left: 0, center: 1 / 3, right: 2 / 3 });
  await shot(page, "05-left-sidebar-hidden");
  await page.keyboard.press("Control+2");
  await right.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Show preview" }).waitFor();
  assertShares(await panelShares(page), { left: 0, center: 1, right: 0 });
  await shot(page, "06-both-sidebars-hidden");
  await page.keyboard.press("Control+1");
  await page.keyboard.press("Control+2");
  await left.waitFor();
  await right.waitFor();
  await page.getByRole("button", { name: "Hide project list" }).waitFor();
  assertShares(await panelShares(page), { left: 0.1, center: 0.3, right: 0.6 });
});

test("Ctrl+, opens the preferences with the account; Arabic turns the page right to left", async (t) => {
  if (blocked) return t.skip(blocked);
  if (prefsBlocked) return t.skip(prefsBlocked);
  const { page } = browser;
  await page.keyboard.press("Control+,");
  const dialog = page.getByTestId("preferences-dialog");
  await dialog.waitFor();
  const session = (await app.call("auth_get_session")).body.ok;
  await page.getByTestId("account-email").getByText(session.user.email).waitFor();
  await shot(page, "07-preferences-general");

  await dialog.getByRole("button", { name: "Appearance" }).click();
  await page.getByRole("combobox", { name: "Language" }).click();
  await page.getByRole("option", { name: "العربية" }).click();
  await page.waitForFunction(() => document.documentElement.getAttribute("dir") === "rtl");
  assert.equal(await htmlAttr(page, "lang"), "ar");
  await page.getByText("تم حفظ التفضيلات").first().waitFor();
  await shot(page, "08-preferences-arabic");
});

test("the dark theme applies at once and is still there after a reload", async (t) => {
  if (blocked) return t.skip(blocked);
  if (prefsBlocked) return t.skip(prefsBlocked);
  const { page } = browser;
  await page.getByRole("combobox", { name: "سمة الألوان" }).click();
  await page.getByRole("option", { name: "داكن" }).click();
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  await shot(page, "09-dark-theme-arabic");
  // Both the backend's preferences file and the webview's own storage hold the choice.
  await page.waitForFunction(() => localStorage.getItem("ui-theme") === "dark");
  const deadline = Date.now() + 5000;
  let prefs;
  do {
    prefs = JSON.parse(readFileSync(join(app.dataDir, "preferences.json"), "utf8"));
    if (prefs.theme === "dark") break;
    await new Promise((r) => setTimeout(r, 100));
  } while (Date.now() < deadline);
  assert.equal(prefs.theme, "dark");
  assert.equal(prefs.language, "ar");

  await page.reload();
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  assert.ok(await htmlHasClass(page, "dark"), "the dark theme did not survive the reload");
  await page.waitForFunction(() => document.documentElement.getAttribute("dir") === "rtl");
  await page.getByTestId("workspace-panels").waitFor();
  await shot(page, "10-after-reload");
});

test("the backend's confirm-quit shows the quit dialog, and Cancel keeps everything running", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  // A close request of the window: the backend answers it with "confirm-quit".
  const close = await app.call("plugin:window|close");
  assert.equal(close.status, 200, JSON.stringify(close.body));
  const dialog = page.getByRole("alertdialog");
  await dialog.waitFor();
  // In Arabic when the preferences steps ran before, else in English.
  const arabic = (await htmlAttr(page, "lang")) === "ar";
  await dialog.getByText(arabic ? "هل تريد إنهاء التطبيق؟" : "Quit Application?").waitFor();
  await shot(page, "11-quit-dialog");
  await dialog.getByRole("button", { name: arabic ? "إلغاء" : "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(app.child.exitCode, null, "the backend exited after Cancel");
  const listed = await app.call("list_projects");
  assert.equal(listed.status, 200);
  assert.equal(listed.body.ok.length, 1);
  await page.getByTestId("workspace-panels").waitFor();
  await shot(page, "12-after-cancel");
});
