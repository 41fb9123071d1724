import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTransport, flush, installFakeTransport } from "@/test/fake-transport";
import { project } from "@/test/fixtures";
import { DELETE_UNMOUNT_GRACE_MS, useProjectStore } from "./project-store";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }) }));

let fake: FakeTransport;
const store = () => useProjectStore.getState();

beforeEach(() => {
  fake = installFakeTransport();
  useProjectStore.setState({ projects: [], activeProjectId: null, activePtyId: null, loading: false, pinnedProjectId: null, keepServersRunning: false });
  fake.ok("load_preferences", { theme: "system", language: null, onboarding_completed: true });
  fake.ok("save_preferences", null);
  fake.ok("update_preferences", { theme: "system", language: null });
  fake.ok("start_go_server", { pid: 4242, template_updated_to: null });
  fake.ok("stop_go_server", null);
});
afterEach(() => vi.useRealTimers());

describe("loadProjects", () => {
  it("keeps the pids it knows, sets null for new projects and ignores the backend's pid", async () => {
    useProjectStore.setState({ projects: [project("a", { go_server_pid: 11 }), project("b", { go_server_pid: 22 })] });
    fake.ok("list_projects", [project("b", { go_server_pid: 999 }), project("c", { go_server_pid: 777 })]);
    const states: boolean[] = [];
    const unsub = useProjectStore.subscribe((s) => states.push(s.loading));
    await store().loadProjects();
    unsub();
    expect(store().projects.map((p) => [p.id, p.go_server_pid])).toEqual([
      ["b", 22],
      ["c", null],
    ]);
    // With a list present the loading state never shows.
    expect(states).not.toContain(true);
  });

  it("shows loading for the first load and keeps the list when the backend fails", async () => {
    let release!: (v: unknown) => void;
    fake.on("list_projects", () => new Promise((r) => (release = r)));
    const pending = store().loadProjects();
    expect(store().loading).toBe(true);
    release([project("a", { go_server_pid: 5 })]);
    await pending;
    expect(store().loading).toBe(false);
    expect(store().projects[0].go_server_pid).toBeNull();

    fake.reject("list_projects", { type: "IoError", message: "Failed to read projects file: denied" });
    await store().loadProjects();
    expect(store().projects.map((p) => p.id)).toEqual(["a"]);
    expect(store().loading).toBe(false);
  });

  it("does not stay loading when the bridge itself fails", async () => {
    fake.on("list_projects", () => {
      throw new Error("socket gone");
    });
    await store().loadProjects();
    expect(store().loading).toBe(false);
  });
});

describe("setActiveProject", () => {
  beforeEach(() => {
    useProjectStore.setState({ projects: [project("a"), project("b")] });
  });

  it("stops the previous server, starts the new one and remembers it in the preferences", async () => {
    useProjectStore.setState({ activeProjectId: "a" });
    store().setActiveProject("b");
    expect(store().activeProjectId).toBe("b");
    await flush();
    expect(fake.callsOf("stop_go_server").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(fake.callsOf("start_go_server").map((c) => c.args)).toEqual([{ id: "b" }]);
    // Only the one member, merged by the backend under its lock: a preference another view changes at
    // the same time is not overwritten with the value this page read earlier.
    expect(fake.callsOf("update_preferences")[0].args.patch).toEqual({ last_active_project_id: "b" });
    expect(fake.callsOf("save_preferences")).toHaveLength(0);
    expect(store().projects.find((p) => p.id === "b")!.go_server_pid).toBe(4242);
  });

  it("with the id already active starts its server again and stops nothing", async () => {
    useProjectStore.setState({ activeProjectId: "a" });
    store().setActiveProject("a");
    await flush();
    expect(fake.callsOf("stop_go_server")).toHaveLength(0);
    expect(fake.callsOf("start_go_server").map((c) => c.args)).toEqual([{ id: "a" }]);
  });

  it("with null stops the previous server, starts none and stores null", async () => {
    useProjectStore.setState({ activeProjectId: "a" });
    store().setActiveProject(null);
    await flush();
    expect(fake.callsOf("stop_go_server").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(fake.callsOf("start_go_server")).toHaveLength(0);
    expect(fake.callsOf("update_preferences")[0].args.patch).toEqual({ last_active_project_id: null });
  });

  it("leaves the pid alone when the server cannot start, and clears it when stopped", async () => {
    fake.reject("start_go_server", { type: "ProcessError", message: "air failed" });
    await store().startGoServer("a");
    expect(store().projects[0].go_server_pid).toBeNull();
    useProjectStore.setState({ projects: [project("a", { go_server_pid: 9 })] });
    await store().stopGoServer("a");
    expect(store().projects[0].go_server_pid).toBeNull();
  });
});

describe("template updates", () => {
  it("toast once under one identity, even when two starts report it", async () => {
    useProjectStore.setState({ projects: [project("a"), project("b")] });
    fake.ok("start_go_server", { pid: 1, template_updated_to: 3 });
    await Promise.all([store().startGoServer("a"), store().startGoServer("b")]);
    expect(toast.success).toHaveBeenCalledTimes(2);
    for (const call of vi.mocked(toast.success).mock.calls) {
      expect(call).toEqual(["Your workspace got new updates!", { id: "template-sync" }]);
    }
  });
});

describe("hot reload notice", () => {
  it("says once, in the user's language, that the built-in watcher stands in for air", async () => {
    useProjectStore.setState({ projects: [project("a")] });
    fake.ok("start_go_server", { pid: 1, template_updated_to: null, hot_reload: "watcher", hot_reload_notice: true });
    await store().startGoServer("a");
    // Later starts in the same run: the backend no longer asks for the notice.
    fake.ok("start_go_server", { pid: 2, template_updated_to: null, hot_reload: "watcher", hot_reload_notice: false });
    await store().startGoServer("a");
    expect(vi.mocked(toast.info).mock.calls).toEqual([
      ["Hot reload: built-in watcher (the air tool could not be fetched)", { id: "hot-reload-built-in" }],
    ]);
  });
});

describe("servers beside the active project", () => {
  beforeEach(() => {
    useProjectStore.setState({ projects: [project("a", { go_server_pid: 11 }), project("b"), project("c")], activeProjectId: "a" });
  });

  it("keeps the previous server running when the preference says so", async () => {
    store().setKeepServersRunning(true);
    store().setActiveProject("b");
    await flush();
    expect(fake.callsOf("stop_go_server")).toHaveLength(0);
    expect(fake.callsOf("start_go_server").map((c) => c.args)).toEqual([{ id: "b" }]);
    // Back to a project whose server still runs: it is not restarted.
    store().setActiveProject("a");
    await flush();
    expect(fake.callsOf("start_go_server")).toHaveLength(1);
  });

  it("pins a project by starting its server, keeps it through switches and swaps when it is opened", async () => {
    store().setPinnedProject("b");
    await flush();
    expect(fake.callsOf("start_go_server").map((c) => c.args)).toEqual([{ id: "b" }]);
    // Opening the pinned project: the one left is pinned in its place, so both keep running as they are.
    store().setActiveProject("b");
    await flush();
    expect(store().pinnedProjectId).toBe("a");
    expect(fake.callsOf("stop_go_server")).toHaveLength(0);
    expect(fake.callsOf("start_go_server")).toHaveLength(1);
    // Opening a third project stops the one left, never the pinned one.
    store().setActiveProject("c");
    await flush();
    expect(fake.callsOf("stop_go_server").map((c) => c.args)).toEqual([{ id: "b" }]);
  });

  it("stops an unpinned server unless it is the active one or servers are kept", async () => {
    useProjectStore.setState({ pinnedProjectId: "b" });
    store().setPinnedProject(null);
    await flush();
    expect(fake.callsOf("stop_go_server").map((c) => c.args)).toEqual([{ id: "b" }]);
    useProjectStore.setState({ pinnedProjectId: "c", keepServersRunning: true });
    store().setPinnedProject(null);
    await flush();
    expect(fake.callsOf("stop_go_server")).toHaveLength(1);
  });

  it("unpins a deleted project", async () => {
    fake.ok("delete_project", null);
    useProjectStore.setState({ pinnedProjectId: "b" });
    await store().deleteProject("b");
    expect(store().pinnedProjectId).toBeNull();
  });
});

describe("deleteProject", () => {
  beforeEach(() => {
    useProjectStore.setState({ projects: [project("a"), project("b")], activeProjectId: "a", activePtyId: "pty-a-1" });
  });

  it("unmounts the active project at once and calls the backend only after the grace period", async () => {
    vi.useFakeTimers();
    fake.ok("delete_project", null);
    const done = store().deleteProject("a");
    expect(store().activeProjectId).toBeNull();
    expect(store().activePtyId).toBeNull();
    await vi.advanceTimersByTimeAsync(DELETE_UNMOUNT_GRACE_MS - 1);
    expect(fake.callsOf("delete_project")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(fake.callsOf("delete_project").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(store().projects.map((p) => p.id)).toEqual(["b"]);
  });

  it("restores the active project and tells the user when the backend refuses", async () => {
    vi.useFakeTimers();
    fake.reject("delete_project", { type: "IoError", message: "Failed to remove folder: busy" });
    const done = store().deleteProject("a");
    await vi.advanceTimersByTimeAsync(DELETE_UNMOUNT_GRACE_MS);
    await done;
    expect(store().activeProjectId).toBe("a");
    expect(store().projects.map((p) => p.id)).toEqual(["a", "b"]);
    expect(toast.error).toHaveBeenCalledWith("Failed to delete project");
  });

  it("leaves the active project alone when another one is deleted, without waiting", async () => {
    fake.ok("delete_project", null);
    await store().deleteProject("b");
    expect(store().activeProjectId).toBe("a");
    expect(store().activePtyId).toBe("pty-a-1");
    expect(store().projects.map((p) => p.id)).toEqual(["a"]);
  });
});

describe("createProject", () => {
  it("appends the project and makes it active", async () => {
    fake.ok("create_project", project("n", { go_server_pid: 5 }));
    const p = await store().createProject("New", "claude");
    expect(fake.callsOf("create_project")[0].args).toEqual({ name: "New", template: "claude" });
    expect(p.id).toBe("n");
    expect(store().projects.map((x) => x.id)).toEqual(["n"]);
    expect(store().activeProjectId).toBe("n");
  });

  it("throws the backend's message", async () => {
    fake.reject("create_project", { type: "ValidationError", message: "Project name is empty" });
    await expect(store().createProject(" ", "codex")).rejects.toThrow("Project name is empty");
  });

  it("changes a template in the store only", () => {
    useProjectStore.setState({ projects: [project("a")] });
    store().setProjectTemplate("a", "gemini");
    expect(store().projects[0].template).toBe("gemini");
    expect(fake.calls).toHaveLength(0);
  });
});
