// Accessibility checks with axe-core (from the npm registry) run inside the page under test. The
// check is reusable: call `expectAccessible(page, "what is on screen")` wherever a screen settles, or
// `expectAccessibleInBothThemes` to check the light and the dark theme of the same screen.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

/** Impacts that fail a check; minor and moderate findings are reported, not failed. */
export const FAILING_IMPACTS = ["serious", "critical"];

async function injectAxe(page) {
  const present = await page.evaluate(() => typeof window.axe === "object");
  // Evaluated through the debugging protocol, so the page's script policy does not apply.
  if (!present) await page.evaluate(axeSource);
}

/** Runs axe on the whole page (or `selector`) and returns every violation. */
export async function axeViolations(page, { selector } = {}) {
  await injectAxe(page);
  // Colours still moving (a hover or theme transition) would be measured half-way.
  await page.evaluate(async () => {
    await Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {})));
  });
  return page.evaluate(async (sel) => {
    const result = await window.axe.run(sel ? document.querySelector(sel) : document, {
      resultTypes: ["violations"],
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })),
    }));
  }, selector ?? null);
}

function describe(violations) {
  return violations
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `    at ${n.target}\n      ${n.summary?.replace(/\n/g, "\n      ")}`).join("\n")}`)
    .join("\n");
}

/** Fails on any serious or critical violation; returns the lesser ones for the log. */
export async function expectAccessible(page, what, options = {}) {
  const all = await axeViolations(page, options);
  const failing = all.filter((v) => FAILING_IMPACTS.includes(v.impact));
  assert.equal(failing.length, 0, `accessibility violations on ${what}:\n${describe(failing)}`);
  return all;
}

/**
 * Puts the page into a theme the way the theme provider does (one class on the document root), then
 * waits for the colour transitions it starts to finish, so colours are measured as they settle.
 */
export async function setTheme(page, theme) {
  await page.evaluate(async (t) => {
    document.documentElement.classList.remove("light", "dark");
    document.documentElement.classList.add(t);
    await new Promise((r) => requestAnimationFrame(() => r()));
    // Only transitions end; a spinner's animation runs for as long as it is shown.
    await Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {})));
  }, theme);
}

/** Checks the screen in the light and then the dark theme, leaving it in the theme it had. */
export async function expectAccessibleInBothThemes(page, what, options = {}) {
  const before = await page.evaluate(() => (document.documentElement.classList.contains("dark") ? "dark" : "light"));
  const lesser = {};
  try {
    for (const theme of ["light", "dark"]) {
      await setTheme(page, theme);
      lesser[theme] = await expectAccessible(page, `${what} (${theme})`, options);
    }
  } finally {
    await setTheme(page, before);
  }
  return lesser;
}
