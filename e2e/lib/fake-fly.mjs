// The backend's fake ko and flyctl (tests/fakes/fly_tool.cpp, built as talven_fake_fly_tool) laid where
// the application looks for the real tools: ToolsDir/ko/ko and HomeDir/.fly/bin/flyctl. Each copy
// takes its role from its file name, follows <copy>.scenario.json and logs its calls to
// <copy>.calls.jsonl.
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { findExecutable } from "./processes.mjs";

export const FAKE_FLY_TOOL = "talven_fake_fly_tool";

class FakeTool {
  constructor(path) {
    this.path = path;
  }
  /** What the tool does per command, for example {"deploy": {"output": [{"out": "ok"}], "exit": 0}}. */
  scenario(steps) {
    writeFileSync(`${this.path}.scenario.json`, JSON.stringify(steps, null, 2));
  }
  calls() {
    const file = `${this.path}.calls.jsonl`;
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  }
  commands() {
    return this.calls().map((c) => c.command);
  }
}

function place(source, target) {
  mkdirSync(dirname(target), { recursive: true });
  // A copy, not a link: the fake reads its role from its own executable's name.
  copyFileSync(source, target);
  chmodSync(target, 0o755);
  return new FakeTool(target);
}

/** Installs fake ko and flyctl for an AppDataDir and HomeDir; null when the fake is not built. */
export function installFakeFlyTools(dataDir, homeDir) {
  const source = findExecutable(FAKE_FLY_TOOL);
  if (!source) return null;
  return {
    ko: place(source, join(dataDir, "tools", "ko", "ko")),
    flyctl: place(source, join(homeDir, ".fly", "bin", "flyctl")),
  };
}
