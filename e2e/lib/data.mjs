// Files laid in a fresh AppDataDir before the backend starts.
import { chmodSync, copyFileSync, existsSync, mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const TOOLS = ["go", "node", "codex", "gemini", "flyctl", "ko", "claude"];

/** Marks every tool verified, so `check_setup` answers true. */
export function markSetupComplete(dataDir) {
  mkdirSync(join(dataDir, "tools"), { recursive: true });
  writeFileSync(join(dataDir, "tools", "setup-status.json"), JSON.stringify(Object.fromEntries(TOOLS.map((t) => [t, true])), null, 2));
}

/**
 * A registry with one project, so the main layout shows its three panels. Opening a project makes the
 * backend clear its port of any listener first, so the port is one nothing on this machine listens on.
 */
export function writeOneProject(dataDir, port) {
  const slug = "hello-web";
  const path = join(dataDir, "projects", slug);
  mkdirSync(path, { recursive: true });
  const file = {
    projects: [
      {
        id: "0f8e2a4c-3b1d-4e5f-9a7b-6c5d4e3f2a1b",
        name: "Hello Web",
        slug,
        path,
        port,
        template: "codex",
        go_server_pid: null,
        created_at: "2026-01-02T03:04:05+00:00",
      },
    ],
    next_port: port + 1,
  };
  writeFileSync(join(dataDir, "projects.json"), JSON.stringify(file, null, 2));
}

/** An empty registry whose first project gets `port`, one nothing on this machine listens on. */
export function writeEmptyRegistry(dataDir, port) {
  writeFileSync(join(dataDir, "projects.json"), JSON.stringify({ projects: [], next_port: port }, null, 2));
}

/**
 * Debian's Go as the toolchain's Go (the way the backend's project tests do it), so a project's
 * development server can really start. False when this machine has no /usr/lib/go.
 */
export function useSystemGo(dataDir) {
  if (!existsSync("/usr/lib/go/bin/go")) return false;
  mkdirSync(join(dataDir, "tools"), { recursive: true });
  symlinkSync("/usr/lib/go", join(dataDir, "tools", "go"));
  return true;
}

/** The tour was seen and put away: specs that click through the layout are not covered by it. */
export function markTourSeen(dataDir) {
  writeFileSync(
    join(dataDir, "preferences.json"),
    JSON.stringify({ theme: "system", language: null, onboarding_completed: true }, null, 2),
  );
}

/**
 * Puts a fake agent CLI from e2e/fakes where the terminal's PATH finds the npm-installed agents
 * (ToolsDir/npm-global/bin on Linux and macOS), under its own name or another agent's (`as`).
 */
export function installFakeAgent(dataDir, name, as = name) {
  const bin = join(dataDir, "tools", "npm-global", "bin");
  mkdirSync(bin, { recursive: true });
  copyFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "fakes", name), join(bin, as));
  chmodSync(join(bin, as), 0o755);
}

/** A signed-in user: the session file the backend writes after a code exchange (owner-only). */
export function writeSession(dataDir, user = { id: "local:ada@example.test", name: "Ada Lovelace", email: "ada@example.test" }) {
  const state = { token: "e2e-session-token", expiresAt: "2099-01-01T00:00:00Z", user: { ...user, image: null } };
  writeFileSync(join(dataDir, "auth.json"), JSON.stringify(state, null, 2), { mode: 0o600 });
}

/** Saved preferences, as the preferences dialog writes them. */
export function writePreferences(dataDir, prefs) {
  writeFileSync(join(dataDir, "preferences.json"), JSON.stringify({ theme: "system", language: null, ...prefs }, null, 2));
}
