// The chat mode of the agent panel against a real `talven --serve` and a stand-in `claude` that prints a
// recorded stream-json turn: sending with Enter, the streamed reply with highlighted code, a tool panel,
// the cost line, copying a code block, stopping a slow turn with Escape, and reopening the chat from the
// history after the backend restarted.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { markSetupComplete, writeOneProject } from "../lib/data.mjs";
import { whyNot } from "../lib/needs.mjs";
import { closedPort, startTalven } from "../lib/processes.mjs";

const fakes = join(dirname(fileURLToPath(import.meta.url)), "..", "fakes");
const PROJECT_ID = "0f8e2a4c-3b1d-4e5f-9a7b-6c5d4e3f2a1b"; // the one writeOneProject lays down
const CODE = readFileSync(join(fakes, "chat-turn-code.txt"), "utf8");

let app;
let browser;
let projectPort;
let blocked = null;
const NEEDS = { parts: ["auth", "setup"] };

/** A signed-in user: the session file the sign-in would have written (the chat needs no service). */
function writeSession(dataDir) {
  const session = {
    token: "e2e-chat-session-token",
    expiresAt: new Date(Date.now() + 24 * 3600 * 1000).toISOString(),
    user: { id: "user-1", name: "Chat Tester", email: "chat@example.test", image: null },
  };
  writeFileSync(join(dataDir, "auth.json"), JSON.stringify(session, null, 2), { mode: 0o600 });
}

/** The stand-in agent where the backend looks for Claude Code: HomeDir/.local/bin/claude. */
function installFakeClaude(home) {
  const bin = join(home, ".local", "bin");
  mkdirSync(bin, { recursive: true });
  copyFileSync(join(fakes, "claude"), join(bin, "claude"));
  copyFileSync(join(fakes, "chat-turn.jsonl"), join(bin, "chat-turn.jsonl"));
}

async function startApp(root) {
  const started = await startTalven({
    root,
    prepare: (dataDir) => {
      if (root) return;
      markSetupComplete(dataDir);
      writeSession(dataDir);
      writeOneProject(dataDir, projectPort);
      // The project is reopened as the last active one, and the guided tour is done.
      const prefs = { theme: "system", language: null, last_active_project_id: PROJECT_ID, onboarding_completed: true };
      writeFileSync(join(dataDir, "preferences.json"), JSON.stringify(prefs, null, 2));
      installFakeClaude(join(dirname(dataDir), "home"));
    },
  });
  return started;
}

before(async () => {
  projectPort = await closedPort();
  app = await startApp();
  browser = await launchBrowser();
  blocked = await whyNot(app, NEEDS);
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.origin });
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

const chatBox = (page) => page.getByPlaceholder("Send a message...");

async function openChat(page) {
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  await page.getByRole("button", { name: "Chat", exact: true }).click();
  await chatBox(page).waitFor();
}

test("a turn streams in with highlighted code, a tool panel, its cost, and a copy button", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await page.goto(app.url);
  try {
    await openChat(page);
  } catch (e) {
    blocked = "the chat view was not reached";
    throw e;
  }
  await page.getByText("Send a message to start chatting").waitFor();
  await chatBox(page).fill("Show me the handler");
  await chatBox(page).press("Enter");

  const reply = page.locator('[data-slot="message-row"][data-role="assistant"]').last();
  await reply.locator('[data-slot="turn-usage"]').waitFor({ timeout: 20000 });
  assert.equal(await reply.locator('[data-slot="turn-usage"]').textContent(), "$0.0421 · 1,520 in · 312 out · 12,800 cached · 4.2 s");
  assert.equal(await page.locator('[data-slot="session-total"]').textContent(), "Session: $0.0421");
  assert.equal(await chatBox(page).inputValue(), "");

  // Blocks a render pass had no parse budget left for show their source until a later frame parses them.
  await page.waitForFunction(() => !document.querySelector('[data-slot="markdown-pending"]'));
  // The go block is highlighted; the table and the safe-rendering line are there.
  const go = reply.locator("pre code.language-go");
  assert.ok((await go.locator(".hljs-keyword").count()) > 0, "the go block has highlighted keywords");
  assert.equal(await reply.locator("table tr").count(), 3);
  assert.ok((await reply.textContent()).includes("Raw <b>HTML</b> stays text"));
  assert.equal(await reply.getByText("a bad link").evaluate((el) => el.closest("a")), null);

  // The tool panels start closed; a click opens one.
  const read = reply.getByRole("button", { name: "Read" });
  assert.equal(await read.getAttribute("aria-expanded"), "false");
  assert.equal(await reply.getByText('"file_path": "main.go"').count(), 0);
  await read.click();
  assert.equal(await read.getAttribute("aria-expanded"), "true");
  await reply.getByText(/"file_path": "main.go"/).waitFor();
  await reply.getByRole("button", { name: "Result" }).click();

  const toEnd = () => page.locator('[data-slot="message-list"]').evaluate((el) => (el.scrollTop = el.scrollHeight));
  await shot(page, "chat-turn-light");
  await toEnd();
  await shot(page, "chat-turn-end-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  await page.locator('[data-slot="message-list"]').evaluate((el) => (el.scrollTop = 0));
  await shot(page, "chat-turn-dark");
  await toEnd();
  await shot(page, "chat-turn-end-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // The copy button shows on hover and copies the block's text exactly.
  const block = reply.locator('[data-slot="code-block"]').first();
  await block.hover();
  await block.getByRole("button", { name: "Copy code" }).click();
  await block.getByRole("button", { name: "Copied" }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), CODE);
});

test("Escape stops a slow turn and nothing of it is kept", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await chatBox(page).fill("Take it slow");
  await chatBox(page).press("Enter");
  await page.getByText("Working slowly on it").waitFor({ timeout: 20000 });
  await page.getByRole("button", { name: "Stop" }).waitFor();
  await chatBox(page).press("Escape");
  await page.getByRole("button", { name: "Send message" }).waitFor();
  await page.getByText("Working slowly on it").waitFor({ state: "detached" });
  assert.equal(await page.locator('[data-slot="message-row"]').count(), 3);
});

test("an agent without a sign-in points to the terminal mode", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  await chatBox(page).fill("please login");
  await chatBox(page).press("Enter");
  const alert = page.locator('[data-slot="turn-error"]');
  await alert.waitFor({ timeout: 20000 });
  assert.ok((await alert.textContent()).includes("Claude Code is not signed in."));
  await alert.getByRole("button", { name: "Open terminal" }).click();
  assert.equal(await page.getByRole("button", { name: "Terminal", exact: true }).getAttribute("aria-pressed"), "true");
});

test("after a backend restart and a reload the history reopens the chat with every message", async (t) => {
  if (blocked) return t.skip(blocked);
  const { page } = browser;
  const root = app.root;
  await app.stop({ keep: true });
  app = await startApp(root);
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.origin });
  await page.goto(app.url);
  await openChat(page);
  await page.getByText("Send a message to start chatting").waitFor();

  await page.getByRole("button", { name: "Chat history" }).click();
  const item = page.getByRole("menuitem", { name: /Show me the handler/ });
  await item.waitFor();
  assert.ok((await item.textContent()).includes("$0.04"), await item.textContent());
  await item.click();

  const rows = page.locator('[data-slot="message-row"]');
  await rows.first().waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-slot="markdown-pending"]'));
  const roles = await rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-role")));
  assert.deepEqual(roles, ["user", "assistant", "user", "user", "assistant"]);
  assert.ok((await rows.nth(1).textContent()).includes("Here is the greeting handler"));
  assert.ok((await rows.nth(1).locator("pre code.language-go .hljs-keyword").count()) > 0);
  assert.ok((await rows.nth(2).textContent()).includes("Take it slow"));
  assert.equal(await page.locator('[data-slot="session-total"]').textContent(), "Session: $0.0421");
  await shot(page, "chat-reopened");
});
