import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import i18n from "@/i18n";
import { useAuthStore } from "@/stores/auth-store";
import { useDeployStore } from "@/stores/deploy-store";
import { useProjectStore } from "@/stores/project-store";
import { FakeTransport, flush, installFakeTransport } from "@/test/fake-transport";
import { project, session } from "@/test/fixtures";
import { removeDeployedSite, startDeploy } from "./deploy-actions";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }) }));

let fake: FakeTransport;
const t = i18n.t.bind(i18n);

beforeEach(() => {
  fake = installFakeTransport();
  fake.ok("list_projects", []).ok("list_workspaces", []);
  useAuthStore.setState({ authState: session });
  useDeployStore.setState({ jobs: [] });
  useProjectStore.setState({ projects: [project("p1")] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("startDeploy", () => {
  it("asks to sign in first and calls nothing while signed out", async () => {
    useAuthStore.setState({ authState: null });
    expect(await startDeploy("p1", "site", "managed", t)).toBe(false);
    expect(toast.error).toHaveBeenCalledWith("Sign in to deploy");
    expect(fake.calls).toEqual([]);
  });

  it("a managed deploy goes straight to the service, without Fly.io", async () => {
    fake.ok("deploy_project", { job_id: "deploy-1", slug: "site" });
    expect(await startDeploy("p1", "site", "managed", t)).toBe(true);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["deploy_project"]);
  });

  it.each([
    // fly_auth_status answer, fly_auth_login answer, deploys, toasts
    ["signed in", true, null, true, { info: [], error: [] }],
    ["signed out, login works", false, true, true, { info: ["Authenticating with Fly.io..."], error: [] }],
    ["status fails, login works", "fail", true, true, { info: ["Authenticating with Fly.io..."], error: [] }],
    ["signed out, login refused", false, false, false, { info: ["Authenticating with Fly.io..."], error: ["Fly.io authentication failed. Please try again."] }],
    ["signed out, login fails", false, "fail", false, { info: ["Authenticating with Fly.io..."], error: ["Fly.io authentication failed. Please try again."] }],
    ["status and login refused (flyctl missing)", "fail", "fail", false, { info: ["Authenticating with Fly.io..."], error: ["Deploy failed: Failed to run flyctl auth login: x"] }],
  ] as const)("own-account, Fly.io %s", async (_, status, login, deploys, toasts) => {
    if (status === "fail") fake.reject("fly_auth_status", { type: "ServerError", message: "flyctl not installed. Please run setup first." });
    else fake.ok("fly_auth_status", status);
    if (login === "fail") fake.reject("fly_auth_login", { type: "ServerError", message: "Failed to run flyctl auth login: x" });
    else if (login !== null) fake.ok("fly_auth_login", login);
    fake.ok("deploy_project_byof", { job_id: "deploy-2", slug: "site" });
    expect(await startDeploy("p1", "site", "own-account", t)).toBe(deploys);
    expect(fake.callsOf("fly_auth_login")).toHaveLength(login === null ? 0 : 1);
    expect(fake.callsOf("deploy_project_byof")).toHaveLength(deploys ? 1 : 0);
    expect(vi.mocked(toast.info).mock.calls.map((c) => c[0])).toEqual(toasts.info);
    expect(vi.mocked(toast.info).mock.calls.every((c) => (c[1] as { duration: number }).duration === 3000)).toBe(true);
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual(toasts.error);
  });

  it("a refused start toasts the mapped text, logs the error and reloads projects for a vanished app", async () => {
    const error = { type: "AppNotFound", message: "Fly app 'site' no longer exists. Please set up deployment again." };
    fake.ok("fly_auth_status", true).reject("deploy_project_byof", error);
    expect(await startDeploy("p1", "site", "own-account", t)).toBe(false);
    expect(toast.error).toHaveBeenCalledWith(error.message);
    expect(console.error).toHaveBeenCalledWith("[deploy] error:", JSON.stringify(error));
    expect(useDeployStore.getState().jobs).toEqual([]);
    await flush();
    expect(fake.callsOf("list_projects")).toHaveLength(1);
  });
});

describe("removeDeployedSite", () => {
  it.each([
    ["managed", "remove_managed_deploy", { projectId: "p1", slug: "site" }, "Removed site.talven.dev", 1],
    ["own-account", "remove_byof_deploy", { projectId: "p1", appName: "site" }, "Removed site.fly.dev", 0],
  ] as const)("%s: removes, toasts the host and reloads", async (mode, cmd, args, text, workspaceLoads) => {
    fake.ok(cmd, null);
    await removeDeployedSite("p1", "site", mode, t);
    expect(fake.callsOf(cmd).map((c) => c.args)).toEqual([args]);
    expect(toast.success).toHaveBeenCalledWith(text);
    await flush();
    expect(fake.callsOf("list_projects")).toHaveLength(1);
    expect(fake.callsOf("list_workspaces")).toHaveLength(workspaceLoads);
  });

  it.each([
    [{ type: "ServerError", message: "Failed to delete workspace (status 500 Internal Server Error)" }, "Failed to remove: Failed to delete workspace (status 500 Internal Server Error)"],
    [{ type: "NotAuthenticated" }, "Failed to remove: Unknown error"],
  ])("a refusal %j toasts %j", async (error, text) => {
    fake.reject("remove_managed_deploy", error);
    await removeDeployedSite("p1", "site", "managed", t);
    expect(toast.error).toHaveBeenCalledWith(text);
    expect(fake.callsOf("list_projects")).toHaveLength(0);
  });

  it("a failure of the bridge itself toasts the general text", async () => {
    fake.on("remove_byof_deploy", () => {
      throw new Error("socket gone");
    });
    await removeDeployedSite("p1", "site", "own-account", t);
    expect(toast.error).toHaveBeenCalledWith("Failed to remove deployment");
  });
});
