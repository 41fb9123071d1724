// Waiting in a browser test for something the page, the backend or a server makes true: poll with a
// deadline, never a fixed sleep.

/** Polls `check` until it returns a truthy value (which it returns) or `timeoutMs` passes (throws). */
export async function until(what, check, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
