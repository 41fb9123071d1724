import { beforeEach, describe, expect, it } from "vitest";
import type { Workspace } from "@/lib/types";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { useWorkspaceStore } from "./workspace-store";

let fake: FakeTransport;
const store = () => useWorkspaceStore.getState();

function ws(id: string, machineState: string): Workspace {
  return {
    id,
    name: `Site ${id}`,
    slug: `site-${id}`,
    machineState,
    region: "iad",
    template: "claude",
    errorMessage: null,
    suspendedAt: null,
    suspendReason: null,
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
  };
}

beforeEach(() => {
  fake = installFakeTransport();
  useWorkspaceStore.setState({ workspaces: [], loading: false, actionLoading: {} });
});

describe("workspace-store", () => {
  it("loads the list, showing loading only while it is empty, and keeps it when a load fails", async () => {
    let answer!: (v: unknown) => void;
    fake.on("list_workspaces", () => new Promise((r) => (answer = r)));
    const first = store().loadWorkspaces();
    expect(store().loading).toBe(true);
    answer([ws("a", "started")]);
    await first;
    expect(store()).toEqual(expect.objectContaining({ loading: false, workspaces: [ws("a", "started")] }));

    fake.reject("list_workspaces", { type: "NetworkError", message: "Failed to connect: refused" });
    const second = store().loadWorkspaces();
    expect(store().loading).toBe(false);
    await second;
    expect(store().workspaces).toEqual([ws("a", "started")]);
  });

  it.each([
    ["startWorkspace", "start_workspace", "stopped", "starting", "started"],
    ["stopWorkspace", "stop_workspace", "started", "stopping", "stopped"],
  ] as const)("%s shows the expected state at once, then what the service reports", async (action, cmd, from, during, after) => {
    useWorkspaceStore.setState({ workspaces: [ws("a", from), ws("b", "error")] });
    let answer!: (v: unknown) => void;
    fake.on(cmd, () => new Promise((r) => (answer = r)));
    fake.ok("list_workspaces", [ws("a", after), ws("b", "error")]);
    const done = store()[action]("a");
    expect(store().workspaces.map((w) => w.machineState)).toEqual([during, "error"]);
    expect(store().actionLoading).toEqual({ a: true });
    answer(null);
    await done;
    expect(fake.callsOf(cmd).map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(store().workspaces.map((w) => w.machineState)).toEqual([after, "error"]);
    expect(store().actionLoading).toEqual({ a: false });
  });

  it("a failed start still ends the busy state and shows the reloaded state", async () => {
    useWorkspaceStore.setState({ workspaces: [ws("a", "stopped")] });
    fake.reject("start_workspace", { type: "NotFound" }).ok("list_workspaces", [ws("a", "stopped")]);
    await store().startWorkspace("a");
    expect(store().workspaces[0].machineState).toBe("stopped");
    expect(store().actionLoading.a).toBe(false);
  });

  it("deleteWorkspace removes it only when the service deleted it", async () => {
    useWorkspaceStore.setState({ workspaces: [ws("a", "started"), ws("b", "error")] });
    fake.reject("delete_workspace", { type: "ServerError", message: "boom" });
    expect(await store().deleteWorkspace("a")).toBe(false);
    expect(store().workspaces.map((w) => w.id)).toEqual(["a", "b"]);
    fake.ok("delete_workspace", null);
    expect(await store().deleteWorkspace("b")).toBe(true);
    expect(store().workspaces.map((w) => w.id)).toEqual(["a"]);
    expect(store().actionLoading).toEqual({ a: false, b: false });
  });
});
