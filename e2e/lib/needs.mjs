// The backend is built piece by piece: a command whose part is not in this build rejects with
// "command `x` is not available in this build". A spec that needs such a command, or a program that is
// not built yet, is skipped with the reason instead of failing on something that does not exist.
import { findExecutable } from "./processes.mjs";

const NOT_BUILT = /is not available in this build/;

/** Read-only commands used to ask whether a part of the backend is in this build. */
export const PROBES = {
  auth: "auth_get_session",
  setup: "check_setup",
  preferences: "load_preferences",
};

export async function missingCommands(app, parts) {
  const missing = [];
  for (const part of parts) {
    const cmd = PROBES[part];
    const { status, body } = await app.call(cmd);
    if (status !== 200 && typeof body.error === "string" && NOT_BUILT.test(body.error)) missing.push(cmd);
  }
  return missing;
}

/** Why a test cannot run yet, or null when it can. */
export async function whyNot(app, { programs = [], parts = [] } = {}) {
  const reasons = programs.filter((p) => !findExecutable(p)).map((p) => `${p} is not built`);
  if (app) {
    const missing = await missingCommands(app, parts);
    if (missing.length) reasons.push(`${missing.join(", ")} not in this build`);
  }
  return reasons.length ? reasons.join("; ") : null;
}
