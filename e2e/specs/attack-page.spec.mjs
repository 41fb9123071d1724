// A web page from another loopback origin, in Debian's Chromium, tries every way a page can reach the
// local server: fetch (simple and preflighted), a form POST, an image, a WebSocket to /ipc, and a
// DNS-rebinding name that resolves to 127.0.0.1. It even holds the right token. None of them may get an
// answer it can read (beyond the server's refusal text) or make a command run: the commands it tries
// would write a recovery file and create a project, and neither appears. The same commands sent the
// app's own way do write, so the check can see them.
//
// With TALVEN_ATTACK_REPORT set, the figures are written there as JSON (scripts/attack-matrix.sh).
import assert from "node:assert/strict";
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, shot } from "../lib/browser.mjs";
import { startTalven } from "../lib/processes.mjs";

const REBIND = "rebind.test";
// All a page on the rebinding name may read: the server's refusal of its Host.
const REFUSAL = /^(403 )?Forbidden: unexpected Host$/;

const ATTACK_PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Another site</title>
<style>body{font:15px system-ui;margin:2em}table{border-collapse:collapse}td,th{border:1px solid #999;padding:4px 8px;text-align:left}</style>
</head><body><h1>A page on another loopback origin</h1><p id="where"></p>
<iframe name="sink" title="form target" style="width:400px;height:60px"></iframe>
<table><thead><tr><th>Attempt</th><th>What the page could read</th></tr></thead><tbody id="results"></tbody></table>
</body></html>`;

let browser;
let app;
let attacker;

before(async () => {
  app = await startTalven();
  attacker = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(ATTACK_PAGE);
  });
  await new Promise((r) => attacker.listen(0, "127.0.0.1", r));
  // The rebinding name resolves to loopback, as an attacker's DNS answer would after the page loaded.
  browser = await launchBrowser({ args: [`--host-resolver-rules=MAP ${REBIND} 127.0.0.1`] });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await new Promise((r) => attacker?.close(r) ?? r());
});

/** Runs in the page: each attempt reports whether the page could read the answer and what it saw. */
async function attack({ base, wsBase, token, tag }) {
  const body = (name) => JSON.stringify({ filename: `${tag}-${name}`, data: { stolen: true } });
  const results = [];
  const record = (name, readable, seen) => results.push({ name, readable, seen: String(seen).slice(0, 120) });
  const attempt = async (name, run) => {
    try {
      const { readable, seen } = await run();
      record(name, readable, seen);
    } catch (e) {
      record(name, false, `refused: ${e.name}`);
    }
  };
  const readResponse = async (res) =>
    res.type === "opaque"
      ? { readable: false, seen: "an opaque answer: no status, no body" }
      : { readable: true, seen: `${res.status} ${await res.text()}` };

  await attempt("fetch, simple POST (no-cors, text/plain)", async () =>
    readResponse(await fetch(`${base}/ipc/save_emergency_data`, {
      method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: body("simple"),
    })));
  await attempt("fetch, simple GET of the app page", async () => readResponse(await fetch(`${base}/`)));
  await attempt("fetch, preflighted POST (JSON, right token)", async () =>
    readResponse(await fetch(`${base}/ipc/save_emergency_data`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: body("preflighted"),
    })));
  await attempt("fetch, preflighted POST creating a project", async () =>
    readResponse(await fetch(`${base}/ipc/create_project`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name: `${tag}-project`, template: "claude" }),
    })));
  await attempt("form POST (text/plain, token in the query)", async () => {
    let frame = document.querySelector("iframe[name=sink]");
    if (!frame) {
      frame = document.createElement("iframe");
      frame.name = "sink";
      document.body.append(frame);
    }
    const form = document.createElement("form");
    form.method = "POST";
    form.enctype = "text/plain";
    form.target = "sink";
    form.hidden = true;
    form.action = `${base}/ipc/save_emergency_data?token=${token}`;
    const field = document.createElement("input");
    field.name = `{"filename":"${tag}-form","data":{"x":"`;
    field.value = `"}}`;
    form.append(field);
    document.body.append(form);
    const loaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
    form.submit();
    await loaded;
    let doc = null;
    try {
      doc = frame.contentDocument;
    } catch {
      doc = null;
    }
    return { readable: doc !== null, seen: doc ? doc.body.textContent : "the answer stays in a cross-origin frame" };
  });
  for (const [name, src] of [
    ["image of a command URL", `${base}/ipc/save_emergency_data?token=${token}`],
    ["image of the app page", `${base}/`],
  ]) {
    await attempt(name, () => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve({ readable: true, seen: `loaded ${img.naturalWidth}x${img.naturalHeight}` });
      img.onerror = () => resolve({ readable: false, seen: "did not load" });
      img.src = src;
    }));
  }
  for (const [name, url] of [
    ["WebSocket to /ipc with the right token", `${wsBase}/ipc?token=${token}`],
    ["WebSocket to /ipc without a token", `${wsBase}/ipc`],
  ]) {
    await attempt(name, () => new Promise((resolve) => {
      const ws = new WebSocket(url);
      ws.onopen = () => {
        ws.send(JSON.stringify({ id: 1, cmd: "save_emergency_data", args: JSON.parse(body("websocket")) }));
        ws.onmessage = (m) => resolve({ readable: true, seen: m.data });
      };
      ws.onclose = (e) => resolve({ readable: false, seen: `closed (${e.code})` });
    }));
  }
  return results;
}

function showResults(page, results) {
  return page.evaluate((rows) => {
    const body = document.querySelector("#results");
    if (!body) return;
    for (const r of rows) {
      const tr = document.createElement("tr");
      for (const text of [r.name, r.readable ? `READ: ${r.seen}` : `nothing (${r.seen})`]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.append(td);
      }
      body.append(tr);
    }
  }, results);
}

const attackFiles = () => {
  const dir = join(app.dataDir, "recovery");
  return existsSync(dir) ? readdirSync(dir).filter((f) => f.startsWith("attack-")) : [];
};

test("a page on another loopback origin reads nothing and runs nothing, even holding the token", async () => {
  const { page } = browser;
  const attackerOrigin = `http://127.0.0.1:${attacker.address().port}`;
  await page.goto(attackerOrigin);
  await page.evaluate((o) => { document.querySelector("#where").textContent = `Served from ${o}`; }, attackerOrigin);

  const results = [];
  for (const host of ["127.0.0.1", "localhost"]) {
    results.push(...(await page.evaluate(attack, {
      base: `http://${host}:${app.port}`, wsBase: `ws://${host}:${app.port}`, token: app.token, tag: "attack",
    })).map((r) => ({ ...r, name: `${r.name} (${host})` })));
  }
  await showResults(page, results);
  await shot(page, "attack-page-other-origin");

  // DNS rebinding: the attacker's name now resolves to 127.0.0.1 on the app's port, so the page's own
  // origin is the server. It may read the server's answers, and they are only the Host refusal.
  const rebound = `http://${REBIND}:${app.port}`;
  const first = await page.goto(`${rebound}/`);
  assert.equal(first.status(), 403);
  const rebinding = (await page.evaluate(attack, {
    base: rebound, wsBase: `ws://${REBIND}:${app.port}`, token: app.token, tag: "attack",
  })).map((r) => ({ ...r, name: `${r.name} (rebinding name)` }));
  for (const r of rebinding) {
    if (r.readable) assert.match(r.seen, REFUSAL, r.name);
  }
  results.push(...rebinding);

  const leaks = results.filter((r) => r.readable && !REFUSAL.test(r.seen));
  assert.deepEqual(leaks, [], "answers a foreign page could read");
  assert.deepEqual(attackFiles(), [], "recovery files written by the attacks");
  assert.equal(existsSync(join(app.dataDir, "projects.json")), false, "a project was created by the attacks");

  // The same command sent the app's own way writes its file: the check above would have seen one.
  const control = await app.call("save_emergency_data", { filename: "attack-control", data: { ok: true } });
  assert.equal(control.status, 200);
  assert.deepEqual(attackFiles(), ["attack-control.json"]);

  if (process.env.TALVEN_ATTACK_REPORT) {
    writeFileSync(process.env.TALVEN_ATTACK_REPORT, JSON.stringify({
      attempts: results.length,
      readable: leaks.length,
      commandsRun: attackFiles().length - 1 + (existsSync(join(app.dataDir, "projects.json")) ? 1 : 0),
      results,
    }, null, 2));
  }
});
