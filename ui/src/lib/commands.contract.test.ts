// The facade against the backend's own command table (`talven --print-commands`): every command the
// backend registers has one facade method, every method sends a registered command with exactly the
// argument names the backend checks, and each parameter the method forwards is declared with the
// TypeScript type of that argument's kind. A misspelt command or argument name fails here rather than
// when a user clicks.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { installFakeTransport } from "@/test/fake-transport";
import { commands } from "./commands";

interface BackendArg {
  name: string;
  type: string;
}
interface BackendCommand {
  name: string;
  args: BackendArg[];
}

// The TypeScript declarations a parameter of each argument kind may have. A kind missing here fails the
// test: add it together with the backend kind.
const tsTypesOfKind: Record<string, string[]> = {
  text: ["string"],
  textOrNull: ["string | null", "string | null | undefined"],
  bool: ["boolean"],
  u16: ["number"],
  bytes: ["number[]"],
  agentTemplate: ["AgentTemplate"],
  preferences: ["AppPreferences"],
  // A patch of the preferences travels as free JSON; the facade narrows it to the record's own fields.
  json: ["unknown", "Partial<AppPreferences>"],
};

const repoRoot = resolve(__dirname, "../../..");

// The table from the executable of the build (TALVEN_BUILD_DIR, else <repo>/build), or from a JSON file
// printed earlier (TALVEN_COMMANDS_JSON).
function backendTable(): BackendCommand[] {
  const saved = process.env.TALVEN_COMMANDS_JSON;
  if (saved) return JSON.parse(readFileSync(saved, "utf8")).commands;
  const buildDir = process.env.TALVEN_BUILD_DIR ?? join(repoRoot, "build");
  const exe = join(buildDir, "talven");
  if (!existsSync(exe)) {
    throw new Error(`${exe} does not exist: build the backend first, or set TALVEN_BUILD_DIR to a build folder`);
  }
  // It only prints, but keep an older executable that does not know the option away from real folders.
  const scratch = mkdtempSync(join(tmpdir(), "talven-commands-"));
  try {
    const out = execFileSync(exe, ["--print-commands"], {
      encoding: "utf8",
      timeout: 20000,
      env: { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: scratch, TMPDIR: scratch, TALVEN_DATA_DIR: scratch },
    });
    return JSON.parse(out).commands;
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// The parameter declarations of each method of the `commands` object, from the facade's source:
// method name -> ["name: type", ...].
function declaredParameters(): Map<string, string[]> {
  const source = readFileSync(join(repoRoot, "ui/src/lib/commands.ts"), "utf8");
  const start = source.indexOf("export const commands = {");
  const end = source.indexOf("\n};", start);
  if (start < 0 || end < 0) throw new Error("commands.ts no longer declares `export const commands = { ... };`");
  const body = source.slice(start, end);
  const out = new Map<string, string[]>();
  for (const m of body.matchAll(/^\s+(\w+):\s*(?:async\s*)?\(([^)]*)\)/gm)) {
    out.set(m[1], splitTopLevel(m[2]));
  }
  return out;
}

// Splits "a: string, b: Record<string, unknown>" at the commas outside brackets.
function splitTopLevel(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let current = "";
  for (const ch of list) {
    if ("<([{".includes(ch)) depth++;
    if (">)]}".includes(ch)) depth--;
    if (ch === "," && depth === 0) {
      parts.push(current.trim());
      current = "";
    } else {
      current += ch;
    }
  }
  if (current.trim()) parts.push(current.trim());
  return parts;
}

function typeOfDeclaration(declaration: string): string {
  const colon = declaration.indexOf(":");
  return colon < 0 ? "" : declaration.slice(colon + 1).trim().replace(/\s+/g, " ");
}

// What one facade method sent when each parameter was given a marker object of its own.
interface Sent {
  method: string;
  cmd: string;
  args: Record<string, unknown>;
  markers: object[];
}

async function callEveryMethod(table: BackendCommand[]): Promise<Sent[]> {
  const fake = installFakeTransport();
  for (const c of table) fake.ok(c.name, null);
  const sent: Sent[] = [];
  for (const [method, fn] of Object.entries(commands) as [string, (...a: unknown[]) => Promise<unknown>][]) {
    const markers = Array.from({ length: fn.length }, (_, i) => ({ parameter: i }));
    const before = fake.calls.length;
    await fn(...markers).catch(() => undefined);
    const calls = fake.calls.slice(before);
    expect(calls, `${method} sends one command`).toHaveLength(1);
    sent.push({ method, cmd: calls[0].cmd, args: calls[0].args ?? {}, markers });
  }
  return sent;
}

describe("command facade against the backend's command table", () => {
  let table: BackendCommand[];
  let sent: Sent[];
  beforeAll(async () => {
    table = backendTable();
    sent = await callEveryMethod(table);
  });

  it("sends only registered commands, and has a method for every one", () => {
    const registered = table.map((c) => c.name);
    expect(registered.length).toBeGreaterThan(0);
    for (const s of sent) expect(registered, `${s.method} sends "${s.cmd}"`).toContain(s.cmd);
    const covered = new Set(sent.map((s) => s.cmd));
    expect(registered.filter((name) => !covered.has(name)), "commands without a facade method").toEqual([]);
  });

  it("sends exactly the argument names each command checks", () => {
    for (const s of sent) {
      const spec = table.find((c) => c.name === s.cmd);
      if (!spec) continue;  // reported above
      expect(Object.keys(s.args).sort(), `arguments of ${s.method} ("${s.cmd}")`).toEqual(
        spec.args.map((a) => a.name).sort(),
      );
    }
  });

  it("declares every forwarded parameter with the type of its argument's kind", () => {
    const declared = declaredParameters();
    for (const s of sent) {
      const spec = table.find((c) => c.name === s.cmd);
      if (!spec) continue;
      const parameters = declared.get(s.method);
      expect(parameters, `the declaration of ${s.method} in commands.ts`).toBeDefined();
      expect(parameters, `parameters of ${s.method}`).toHaveLength(s.markers.length);
      s.markers.forEach((marker, i) => {
        const key = Object.keys(s.args).find((k) => s.args[k] === marker);
        expect(key, `${s.method} forwards its parameter "${parameters![i]}" as an argument`).toBeDefined();
        const arg = spec.args.find((a) => a.name === key);
        if (!arg) return;  // a name the backend does not know: reported by the test above
        const kind = arg.type;
        // An optional parameter (`name?: string`) may leave out the null of a nullable argument: the
        // facade then sends nothing, which the backend reads as null.
        const optional = parameters![i].split(":")[0].trim().endsWith("?");
        const accepted = kind === "textOrNull" && optional ? [...tsTypesOfKind[kind], "string"] : tsTypesOfKind[kind];
        expect(accepted, `a TypeScript type for the backend kind "${kind}"`).toBeDefined();
        expect(accepted, `${s.method}: "${parameters![i]}" carries "${key}" of kind ${kind}`).toContain(
          typeOfDeclaration(parameters![i]),
        );
      });
    }
  });
});
