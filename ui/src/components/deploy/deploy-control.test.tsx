import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Toaster } from "sonner";
import { beforeEach, describe, expect, it } from "vitest";
import { switchLanguage } from "@/i18n/language";
import { createQueryClient } from "@/lib/query-client";
import type { Project } from "@/lib/types";
import { useAuthStore } from "@/stores/auth-store";
import { useDeployStore } from "@/stores/deploy-store";
import { useProjectStore } from "@/stores/project-store";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { project, session } from "@/test/fixtures";
import { DeployControl } from "./deploy-control";
import { DeployJobsButton } from "./deploy-jobs-button";

let fake: FakeTransport;
let stopListening = () => {};

beforeEach(async () => {
  fake = installFakeTransport();
  fake.ok("load_preferences", { theme: "system", language: null }).ok("list_projects", []).ok("list_workspaces", []);
  useAuthStore.setState({ authState: session });
  useDeployStore.setState({ jobs: [] });
  stopListening();
  stopListening = useDeployStore.getState().initListeners();
  await switchLanguage("en");
});

function show(p: Project, others: Project[] = []) {
  useProjectStore.setState({ projects: [p, ...others], activeProjectId: p.id });
  const Toolbar = () => {
    const current = useProjectStore((s) => s.projects.find((x) => x.id === p.id)) ?? p;
    return (
      <>
        <DeployControl project={current} />
        <DeployJobsButton />
        <Toaster />
      </>
    );
  };
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <Toolbar />
    </QueryClientProvider>,
  );
}

async function openPopover() {
  await userEvent.click(screen.getByRole("button", { name: "Deploy" }));
  return screen.findByTestId("deploy-popover");
}

describe("deploy control, managed", { timeout: 60000 }, () => {
  it("normalises the typed name, hints it, and starts the deploy with it", async () => {
    let answer!: (v: unknown) => void;
    fake.on("deploy_project", () => new Promise((r) => (answer = r)));
    show(project("a", { slug: "hello-web" }));
    expect(screen.getByRole("button", { name: "Deploy" })).toHaveAttribute("title", "Deploy to talven.dev");
    const pop = await openPopover();
    expect(pop).toHaveTextContent("Choose a subdomain for your live site.");
    const field = within(pop).getByRole("textbox", { name: "Site name" });
    expect(field).toHaveAttribute("placeholder", "hello-web");
    // Nothing typed: the project's slug, already normal, so no hint.
    expect(within(pop).getByRole("button", { name: "Deploy to hello-web.talven.dev" })).toBeEnabled();
    expect(within(pop).queryByTestId("deploy-name-hint")).toBeNull();

    await userEvent.type(field, "My Cool App!");
    expect(within(pop).getByTestId("deploy-name-hint")).toHaveTextContent("my-cool-app.talven.dev");
    await userEvent.clear(field);
    await userEvent.type(field, "!!");
    expect(within(pop).getByRole("button", { name: "Deploy to ....talven.dev" })).toBeDisabled();
    await userEvent.clear(field);
    await userEvent.type(field, "My Cool App!{Enter}");

    expect(fake.callsOf("deploy_project").map((c) => c.args)).toEqual([{ projectId: "a", slug: "my-cool-app" }]);
    // The pending job disables the button at once.
    await waitFor(() => expect(screen.getByRole("button", { name: "Deploying..." })).toBeDisabled());
    await act(async () => answer({ job_id: "deploy-1", slug: "my-cool-app" }));
    await waitFor(() => expect(screen.queryByTestId("deploy-popover")).toBeNull());
    act(() => fake.emit("deploy-status", { job_id: "deploy-1", project_id: "a", slug: "my-cool-app", status: "Success", error: null }));
    expect(await screen.findByText("Deployed to my-cool-app.talven.dev")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Deploy" })).toBeEnabled();
  });

  it("accepts at most 56 characters", async () => {
    show(project("a"));
    const pop = await openPopover();
    const field = within(pop).getByRole("textbox", { name: "Site name" });
    await userEvent.type(field, "x".repeat(60));
    expect(field).toHaveValue("x".repeat(56));
  });

  it("keeps the popover and the typed name when the start is refused", async () => {
    fake.reject("deploy_project", { type: "SlugTaken" });
    show(project("a"));
    const pop = await openPopover();
    await userEvent.type(within(pop).getByRole("textbox", { name: "Site name" }), "taken{Enter}");
    expect(await screen.findByText("This name is already taken. Please choose another.")).toBeInTheDocument();
    expect(within(screen.getByTestId("deploy-popover")).getByRole("textbox")).toHaveValue("taken");
    expect(useDeployStore.getState().jobs).toEqual([]);
  });

  it("a deployed project redeploys under its name and lists every deployed site with removal", async () => {
    fake.ok("deploy_project", { job_id: "deploy-2", slug: "shop" }).ok("remove_managed_deploy", null);
    show(project("a", { name: "Shop", deployed_slug: "shop" }), [project("b", { name: "Blog", deployed_slug: "blog" }), project("c")]);
    const pop = await openPopover();
    expect(pop).toHaveTextContent("Current project deploys to shop.talven.dev");
    expect(within(pop).queryByRole("textbox")).toBeNull();
    const sites = within(pop).getByTestId("deployed-sites");
    expect(within(sites).getByText("Deployed Sites")).toBeInTheDocument();
    expect(within(sites).getAllByRole("link").map((l) => [l.textContent, l.getAttribute("href"), l.getAttribute("title")])).toEqual([
      ["shop.talven.dev", "https://shop.talven.dev", "shop.talven.dev — Shop"],
      ["blog.talven.dev", "https://blog.talven.dev", "blog.talven.dev — Blog"],
    ]);
    await userEvent.click(within(sites).getByRole("button", { name: "Remove blog.talven.dev" }));
    expect(await screen.findByText("Removed blog.talven.dev")).toBeInTheDocument();
    expect(fake.callsOf("remove_managed_deploy").map((c) => c.args)).toEqual([{ projectId: "b", slug: "blog" }]);

    await userEvent.click(within(pop).getByRole("button", { name: "Deploy to shop.talven.dev" }));
    expect(fake.callsOf("deploy_project").map((c) => c.args)).toEqual([{ projectId: "a", slug: "shop" }]);
  });
});

describe("deploy control, own account", { timeout: 60000 }, () => {
  it("deploys to Fly.io with the Fly.io app domain", async () => {
    fake
      .ok("load_preferences", { theme: "system", language: null, deploy_mode: "own-account" })
      .ok("fly_auth_status", true)
      .ok("deploy_project_byof", { job_id: "deploy-3", slug: "my-app" });
    show(project("a", { slug: "" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Deploy" })).toHaveAttribute("title", "Deploy to Fly.io"));
    const pop = await openPopover();
    expect(pop).toHaveTextContent("Deploy to your own Fly.io account. Choose an app name.");
    const field = within(pop).getByRole("textbox", { name: "Site name" });
    expect(field).toHaveAttribute("placeholder", "my-app");
    expect(pop).toHaveTextContent(".fly.dev");
    await userEvent.type(field, "my-app{Enter}");
    await waitFor(() => expect(fake.callsOf("deploy_project_byof").map((c) => c.args)).toEqual([{ projectId: "a", appName: "my-app" }]));
    expect(fake.callsOf("fly_auth_login")).toHaveLength(0);
  });
});

describe("deploy jobs", { timeout: 60000 }, () => {
  it("lists jobs with their state, shows a job's log, and clears finished ones", async () => {
    const now = Date.now();
    useDeployStore.setState({
      jobs: [
        { id: "j1", projectId: "a", slug: "first", mode: "managed", status: "Success", logs: ["build ok", "deployed"], startedAt: now - 75_000 },
        { id: "j2", projectId: "b", slug: "second", mode: "managed", status: "Running", logs: [], startedAt: now },
      ],
    });
    fake.ok("cancel_deploy", null);
    show(project("c"));
    await userEvent.click(screen.getByRole("button", { name: "Deploy jobs" }));
    const pop = await screen.findByTestId("deploy-jobs-popover");
    const rows = within(pop).getAllByTestId("deploy-job-row");
    expect(rows.map((r) => within(r).getByRole("img").getAttribute("aria-label"))).toEqual(["Succeeded", "Running"]);
    expect(rows[0]).toHaveTextContent(/first1m \d{1,2}s/);
    await userEvent.click(within(rows[1]).getByRole("button", { name: "Cancel deploy" }));
    expect(fake.callsOf("cancel_deploy").map((c) => c.args)).toEqual([{ jobId: "j2" }]);

    await userEvent.click(within(rows[0]).getByRole("button", { name: "first" }));
    const log = within(pop).getByRole("log", { name: "Deploy log of first" });
    expect(log).toHaveTextContent("build ok deployed");
    act(() => useDeployStore.getState().handleLog({ job_id: "j1", line: "one more" }));
    expect(log.textContent).toBe("build ok\ndeployed\none more");
    await userEvent.click(within(pop).getByRole("button", { name: "Back to jobs" }));

    await userEvent.click(within(pop).getByRole("button", { name: "Clear finished" }));
    expect(within(pop).getAllByTestId("deploy-job-row").map((r) => r.textContent)).toEqual([expect.stringContaining("second")]);
    // Only running jobs left: nothing to clear.
    expect(within(pop).queryByRole("button", { name: "Clear finished" })).toBeNull();
    act(() => useDeployStore.getState().handleStatus({ job_id: "j2", slug: "", status: "Cancelled", error: null }));
    await userEvent.click(within(pop).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Deploy jobs" })).toBeNull());
  });
});
