import { beforeEach, describe, expect, it } from "vitest";
import { FakeTransport, flush, installFakeTransport } from "@/test/fake-transport";
import { IpcError } from "./ipc";
import { commands, errorText, newPtyId } from "./commands";

let fake: FakeTransport;
beforeEach(() => {
  fake = installFakeTransport();
});

describe("command facade", () => {
  it.each([
    ["a result", () => fake.ok("list_projects", [{ id: "p" }]), { status: "ok", data: [{ id: "p" }] }],
    ["no result", () => fake.ok("list_projects", null), { status: "ok", data: null }],
    [
      "a typed error",
      () => fake.reject("list_projects", { type: "IoError", message: "Failed to read projects file: denied" }),
      { status: "error", error: { type: "IoError", message: "Failed to read projects file: denied" } },
    ],
    ["a kind without text", () => fake.reject("list_projects", { type: "TokenExpired" }), { status: "error", error: { type: "TokenExpired" } }],
    ["plain text", () => fake.reject("list_projects", "Failed to parse preferences: eof"), { status: "error", error: "Failed to parse preferences: eof" }],
    [
      "a command not built yet",
      () => fake.handlers.delete("list_projects"),
      { status: "error", error: "command `list_projects` is not available in this build" },
    ],
  ])("turns %s into a result", async (_name, arrange, expected) => {
    arrange();
    await expect(commands.listProjects()).resolves.toEqual(expected);
  });

  it("rethrows a script error raised in the page instead of converting it", async () => {
    fake.on("check_setup", () => {
      throw new IpcError("The backend cannot be reached");
    });
    await expect(commands.checkSetup()).rejects.toBeInstanceOf(IpcError);
  });

  it("sends the argument keys in camelCase exactly as listed", async () => {
    for (const cmd of ["send_chat_message", "export_project", "create_pty", "write_pty", "save_preferences", "deploy_project_byof", "delete_project"]) {
      fake.ok(cmd, null);
    }
    await commands.sendChatMessage("s1", "hi", "/p", true);
    await commands.exportProject("p1", "/tmp/x.zip");
    await commands.createPty("p1", "/p", 24, 80);
    await commands.writePty("pty-1", [104, 105]);
    await commands.savePreferences({ theme: "dark", language: null });
    await commands.deployProjectByof("p1", "app");
    await commands.deleteProject("p1");
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["send_chat_message", { sessionId: "s1", message: "hi", workingDir: "/p", isFirstTurn: true }],
      ["export_project", { id: "p1", savePath: "/tmp/x.zip" }],
      ["create_pty", { projectId: "p1", projectPath: "/p", rows: 24, cols: 80 }],
      ["write_pty", { ptyId: "pty-1", data: [104, 105] }],
      ["save_preferences", { preferences: { theme: "dark", language: null } }],
      ["deploy_project_byof", { projectId: "p1", appName: "app" }],
      ["delete_project", { id: "p1" }],
    ]);
  });

  it("sends a chosen terminal id and a preferences patch as they are", async () => {
    fake.ok("create_pty", "pty-p1-x").ok("update_preferences", { theme: "dark", language: null });
    const id = newPtyId("p1");
    expect(id).toMatch(/^pty-p1-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await commands.createPty("p1", "/p", 24, 80, id);
    await commands.updatePreferences({ theme: "dark" });
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["create_pty", { projectId: "p1", projectPath: "/p", rows: 24, cols: 80, ptyId: id }],
      ["update_preferences", { patch: { theme: "dark" } }],
    ]);
  });

  it("sends one terminal's writes one after the other, in order, even when one fails", async () => {
    const pending: Array<(ok: boolean) => void> = [];
    fake.on("write_pty", () => new Promise((resolve, reject) => pending.push((ok) => (ok ? resolve(null) : reject("x")))));
    const dataOf = (ptyId: string) => fake.callsOf("write_pty").filter((c) => c.args.ptyId === ptyId).map((c) => c.args.data);
    const writes = [97, 98, 99].map((b) => commands.writePty("pty-1", [b]));
    const other = commands.writePty("pty-2", [122]);
    await flush();
    // The first write of each terminal is on its way; the others wait for their predecessor's answer.
    expect(dataOf("pty-1")).toEqual([[97]]);
    expect(dataOf("pty-2")).toEqual([[122]]);
    pending.shift()!(false);
    await flush();
    expect(dataOf("pty-1")).toEqual([[97], [98]]);
    while (pending.length > 0) {
      pending.shift()!(true);
      await flush();
    }
    await Promise.all([...writes, other]);
    expect(dataOf("pty-1")).toEqual([[97], [98], [99]]);
  });

  it("awaits quit_app directly: no result shape, and a rejection reaches the caller", async () => {
    fake.on("quit_app", () => new Promise(() => {}));
    let settled = false;
    void commands.quitApp().then(() => (settled = true));
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    fake.reject("quit_app", "command `quit_app` is not available in this build");
    await expect(commands.quitApp()).rejects.toBe("command `quit_app` is not available in this build");
  });

  it("has a text for every kind of rejection", () => {
    expect(errorText({ type: "NotFound", message: "gone" })).toBe("gone");
    expect(errorText({ type: "NotAuthenticated" })).toBe("NotAuthenticated");
    expect(errorText("plain")).toBe("plain");
  });
});
