import { describe, expect, it, vi } from "vitest";
import type { CommandResult } from "@/lib/types";
import { exportZip, type ExportDeps, type ExportOutcome } from "./export-zip";

const project = { id: "p1", slug: "tea-shop", path: "/home/ada/.local/share/talven/projects/tea-shop" };
const NO_WINDOW = "plugin `dialog|save` needs the desktop window";

function deps(over: Partial<ExportDeps> = {}) {
  return {
    saveDialog: vi.fn(async () => "/home/ada/tea-shop.zip" as string | null),
    askPath: vi.fn(() => null as string | null),
    exportProject: vi.fn(async (): Promise<CommandResult<null>> => ({ status: "ok", data: null })),
    ...over,
  };
}

describe("export as ZIP", () => {
  it("offers <slug>.zip with one ZIP filter in the save dialog and exports to the chosen path", async () => {
    const d = deps();
    expect(await exportZip(project, d)).toEqual({ kind: "exported", path: "/home/ada/tea-shop.zip" });
    expect(d.saveDialog).toHaveBeenCalledWith({ defaultPath: "tea-shop.zip", filters: [{ name: "ZIP Archive", extensions: ["zip"] }] });
    expect(d.exportProject).toHaveBeenCalledWith("p1", "/home/ada/tea-shop.zip");
  });

  it.each<{ case: string; over: Partial<ExportDeps>; outcome: ExportOutcome }>([
    { case: "dialog cancelled", over: { saveDialog: async () => null }, outcome: { kind: "cancelled" } },
    {
      case: "typed failure",
      over: { exportProject: async () => ({ status: "error", error: { type: "ProcessError", message: "git archive failed: x" } }) },
      outcome: { kind: "failed", message: "git archive failed: x" },
    },
    { case: "typed failure without text", over: { exportProject: async () => ({ status: "error", error: { type: "IoError" } }) }, outcome: { kind: "failed" } },
    { case: "page-side failure", over: { exportProject: () => Promise.reject(new Error("socket lost")) }, outcome: { kind: "failed" } },
    { case: "dialog broken", over: { saveDialog: () => Promise.reject(new Error("socket lost")) }, outcome: { kind: "failed" } },
  ])("$case", async ({ over, outcome }) => {
    const d = deps(over);
    expect(await exportZip(project, d)).toEqual(outcome);
    if (outcome.kind === "cancelled") expect(d.exportProject).not.toHaveBeenCalled();
  });

  it.each<{ typed: string | null; outcome: ExportOutcome }>([
    { typed: "/tmp/out/tea.zip", outcome: { kind: "exported", path: "/tmp/out/tea.zip" } },
    { typed: "  C:\\Users\\ada\\tea.zip ", outcome: { kind: "exported", path: "C:\\Users\\ada\\tea.zip" } },
    { typed: null, outcome: { kind: "cancelled" } },
    { typed: "   ", outcome: { kind: "cancelled" } },
    { typed: "tea.zip", outcome: { kind: "notFullPath", path: "tea.zip" } },
  ])("without a native dialog asks for a path in the page: $typed", async ({ typed, outcome }) => {
    const d = deps({ saveDialog: () => Promise.reject(NO_WINDOW), askPath: vi.fn(() => typed) });
    expect(await exportZip(project, d)).toEqual(outcome);
    expect(d.askPath).toHaveBeenCalledWith("/home/ada/.local/share/talven/projects/tea-shop.zip");
    expect(d.exportProject).toHaveBeenCalledTimes(outcome.kind === "exported" ? 1 : 0);
  });
});
