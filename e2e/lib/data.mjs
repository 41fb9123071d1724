// Files laid in a fresh AppDataDir before the backend starts.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const TOOLS = ["go", "node", "codex", "gemini", "flyctl", "ko", "claude"];

/** Marks every tool verified, so `check_setup` answers true. */
export function markSetupComplete(dataDir) {
  mkdirSync(join(dataDir, "tools"), { recursive: true });
  writeFileSync(join(dataDir, "tools", "setup-status.json"), JSON.stringify(Object.fromEntries(TOOLS.map((t) => [t, true])), null, 2));
}

/** A registry with one project, so the main layout shows its three panels. */
export function writeOneProject(dataDir) {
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
        port: 3100,
        template: "codex",
        go_server_pid: null,
        created_at: "2026-01-02T03:04:05+00:00",
      },
    ],
    next_port: 3101,
  };
  writeFileSync(join(dataDir, "projects.json"), JSON.stringify(file, null, 2));
}
