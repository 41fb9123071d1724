import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTransport, flush, installFakeTransport } from "@/test/fake-transport";
import { DeployStartError, MAX_LOG_LINES, useDeployStore, type DeployJob } from "./deploy-store";
import { useProjectStore } from "./project-store";
import { useWorkspaceStore } from "./workspace-store";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }) }));

let fake: FakeTransport;
let stop: () => void;
const store = () => useDeployStore.getState();

function job(id: string, extra: Partial<DeployJob> = {}): DeployJob {
  return { id, projectId: `p-${id}`, slug: `site-${id}`, mode: "managed", status: "Running", logs: [], startedAt: 1000, ...extra };
}

beforeEach(() => {
  fake = installFakeTransport();
  fake.ok("list_projects", []).ok("list_workspaces", []);
  useDeployStore.setState({ jobs: [] });
  useProjectStore.setState({ projects: [] });
  useWorkspaceStore.setState({ workspaces: [], loading: false, actionLoading: {} });
  stop?.();
  stop = store().initListeners();
});

describe("starting a deploy", () => {
  it.each([
    ["startDeploy", "deploy_project", { projectId: "p1", slug: "my-site" }, "managed"],
    ["startDeployByof", "deploy_project_byof", { projectId: "p1", appName: "my-site" }, "own-account"],
  ] as const)("%s shows a pending job at once, then takes the backend's id and slug", async (action, cmd, args, mode) => {
    let answer!: (v: unknown) => void;
    fake.on(cmd, () => new Promise((r) => (answer = r)));
    const started = store()[action]("p1", "my-site");
    expect(store().jobs).toEqual([expect.objectContaining({ id: "pending-p1", projectId: "p1", slug: "my-site", mode, status: "Running", logs: [] })]);
    expect(store().getJobForProject("p1")?.id).toBe("pending-p1");
    // An event for a job id nobody knows yet finds no job.
    fake.emit("deploy-log", { job_id: "deploy-1", line: "too early" });
    answer({ job_id: "deploy-1", slug: "my-site-2" });
    await started;
    expect(fake.callsOf(cmd).map((c) => c.args)).toEqual([args]);
    expect(store().jobs).toEqual([expect.objectContaining({ id: "deploy-1", slug: "my-site-2", logs: [] })]);
  });

  it("removes the pending job when the start fails and hands the typed error on", async () => {
    useDeployStore.setState({ jobs: [job("other")] });
    fake.reject("deploy_project", { type: "SlugTaken", message: "Workspace name 'x' is already taken" });
    const err = await store().startDeploy("p1", "x").catch((e) => e);
    expect(err).toBeInstanceOf(DeployStartError);
    expect(err.error).toEqual({ type: "SlugTaken", message: "Workspace name 'x' is already taken" });
    expect(store().jobs.map((j) => j.id)).toEqual(["other"]);
  });

  it("removes the pending job when the bridge itself fails", async () => {
    fake.on("deploy_project_byof", () => {
      throw new Error("socket gone");
    });
    await expect(store().startDeployByof("p1", "x")).rejects.toBeInstanceOf(DeployStartError);
    expect(store().jobs).toEqual([]);
  });
});

describe("deploy events", () => {
  it("appends log lines to their own job only and drops lines of unknown jobs", () => {
    useDeployStore.setState({ jobs: [job("a"), job("b")] });
    fake.emit("deploy-log", { job_id: "a", line: "building" });
    fake.emit("deploy-log", { job_id: "b", line: "[stderr] warning" });
    fake.emit("deploy-log", { job_id: "a", line: "pushed" });
    fake.emit("deploy-log", { job_id: "zzz", line: "lost" });
    expect(store().jobs.map((j) => [j.id, j.logs])).toEqual([
      ["a", ["building", "pushed"]],
      ["b", ["[stderr] warning"]],
    ]);
  });

  it("keeps the newest 500 lines, dropping the oldest first", () => {
    useDeployStore.setState({ jobs: [job("a", { logs: Array.from({ length: MAX_LOG_LINES }, (_, i) => `line ${i}`) })] });
    fake.emit("deploy-log", { job_id: "a", line: "line 500" });
    const logs = store().jobs[0].logs;
    expect(logs).toHaveLength(MAX_LOG_LINES);
    expect(logs[0]).toBe("line 1");
    expect(logs.at(-1)).toBe("line 500");
  });

  it.each([
    // job mode, reported slug, announced address
    ["managed", "my-cool-app", "my-cool-app.talven.dev"],
    ["managed", "talven-my-cool-app", "my-cool-app.talven.dev"],
    ["own-account", "my-cool-app", "my-cool-app.fly.dev"],
  ] as const)("a %s success reported as %s announces %s and reloads projects and workspaces", async (mode, slug, address) => {
    useDeployStore.setState({ jobs: [job("a", { mode })] });
    fake.emit("deploy-status", { job_id: "a", project_id: "p-a", slug, status: "Success", error: null });
    expect(store().jobs[0]).toEqual(expect.objectContaining({ status: "Success", slug, error: undefined }));
    expect(toast.success).toHaveBeenCalledWith(`Deployed to ${address}`, expect.objectContaining({ duration: 5000, closeButton: true }));
    await flush();
    expect(fake.callsOf("list_projects")).toHaveLength(1);
    expect(fake.callsOf("list_workspaces")).toHaveLength(1);
  });

  it("a failure keeps its error and toasts it, or a default text without one", () => {
    useDeployStore.setState({ jobs: [job("a"), job("b")] });
    fake.emit("deploy-status", { job_id: "a", project_id: "p-a", slug: "site-a", status: "Failed", error: "Deploy script exited with code 1" });
    fake.emit("deploy-status", { job_id: "b", project_id: "p-b", slug: "site-b", status: "Failed", error: null });
    expect(store().jobs.map((j) => [j.status, j.error])).toEqual([
      ["Failed", "Deploy script exited with code 1"],
      ["Failed", undefined],
    ]);
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual(["Deploy script exited with code 1", "Deploy failed. Please try again."]);
    expect(toast.success).not.toHaveBeenCalled();
    expect(fake.callsOf("list_projects")).toHaveLength(0);
  });

  it("a cancellation with an empty slug keeps the job's slug and raises no toast", () => {
    useDeployStore.setState({ jobs: [job("a")] });
    fake.emit("deploy-status", { job_id: "a", project_id: "p-a", slug: "", status: "Cancelled", error: null });
    expect(store().jobs[0]).toEqual(expect.objectContaining({ status: "Cancelled", slug: "site-a" }));
    expect(store().getJobForProject("p-a")).toBeUndefined();
    expect(toast.success).not.toHaveBeenCalled();
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("the function initListeners returns ends both subscriptions", () => {
    stop();
    expect(fake.listenerCount("deploy-log")).toBe(0);
    expect(fake.listenerCount("deploy-status")).toBe(0);
  });
});

describe("job list actions", () => {
  it("clearCompleted keeps exactly the running jobs; clearJob removes one", () => {
    useDeployStore.setState({
      jobs: [job("a"), job("b", { status: "Success" }), job("c", { status: "Failed" }), job("d", { status: "Cancelled" }), job("e")],
    });
    store().clearCompleted();
    expect(store().jobs.map((j) => j.id)).toEqual(["a", "e"]);
    store().clearJob("a");
    expect(store().jobs.map((j) => j.id)).toEqual(["e"]);
  });

  it("cancelDeploy asks the backend and leaves the status to the event", async () => {
    useDeployStore.setState({ jobs: [job("a")] });
    fake.ok("cancel_deploy", null);
    await store().cancelDeploy("a");
    expect(fake.callsOf("cancel_deploy").map((c) => c.args)).toEqual([{ jobId: "a" }]);
    expect(store().jobs[0].status).toBe("Running");
  });
});

