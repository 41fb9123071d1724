import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Toaster } from "sonner";
import { beforeEach, describe, expect, it } from "vitest";
import { switchLanguage } from "@/i18n/language";
import type { Project, Workspace } from "@/lib/types";
import { useAuthStore } from "@/stores/auth-store";
import { useProjectStore } from "@/stores/project-store";
import { useWorkspaceStore } from "@/stores/workspace-store";
import { installFakeTransport } from "@/test/fake-transport";
import { project, session } from "@/test/fixtures";
import { CloudSection } from "./cloud-section";
import { unlinkDeletedWorkspace } from "./workspace-delete-dialog";

function ws(id: string, slug: string, machineState: string): Workspace {
  return {
    id,
    name: `Site ${id}`,
    slug,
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

beforeEach(async () => {
  useAuthStore.setState({ authState: session });
  useWorkspaceStore.setState({ workspaces: [], loading: false, actionLoading: {} });
  await switchLanguage("en");
});

function backend(projects: Project[], workspaces: Workspace[]) {
  useProjectStore.setState({ projects });
  return installFakeTransport().ok("list_workspaces", workspaces);
}

function renderSection() {
  render(
    <>
      <CloudSection />
      <Toaster />
    </>,
  );
  return screen.getByTestId("cloud-section");
}

describe("unlinkDeletedWorkspace", () => {
  const a = project("a", { deployed_slug: "shop" });
  const b = project("b", { deployed_slug: "blog" });
  const c = project("c", { deployed_slug: "shop" });
  const d = project("d");

  it("clears the deployed name of every project on the deleted workspace", () => {
    expect(unlinkDeletedWorkspace([a, b, c, d], "shop")?.map((p) => [p.id, p.deployed_slug])).toEqual([
      ["a", null],
      ["b", "blog"],
      ["c", null],
      ["d", null],
    ]);
  });

  it("leaves the list alone when no project used it", () => {
    expect(unlinkDeletedWorkspace([b, d], "shop")).toBeNull();
  });
});

// The menu opens from the keyboard: jsdom has no pointer events for the trigger's pointer-down.
async function openMenu(name: string) {
  screen.getByRole("button", { name: `More actions for ${name}` }).focus();
  await userEvent.keyboard("{Enter}");
}

describe("cloud section", { timeout: 60000 }, () => {
  it("lists workspaces with state menus and deletes one, unlinking its project", async () => {
    const fake = backend(
      [project("a", { deployed_slug: "shop" }), project("b", { deployed_slug: "blog" })],
      [ws("w1", "shop", "started"), ws("w2", "blog", "error"), ws("w3", "old", "stopped")],
    ).ok("delete_workspace", null);
    const section = renderSection();
    await within(section).findByText("Site w1");
    expect(within(section).getByText("shop.talven.dev")).toBeInTheDocument();

    const menuOf = async (name: string) => {
      await openMenu(name);
      const items = (await screen.findAllByRole("menuitem")).map((i) => i.textContent);
      await userEvent.keyboard("{Escape}");
      await waitFor(() => expect(screen.queryByRole("menu")).not.toBeInTheDocument());
      return items;
    };
    expect(await menuOf("Site w1")).toEqual(["Stop", "Open in browser", "Delete"]);
    expect(await menuOf("Site w2")).toEqual(["Open in browser", "Delete"]);
    expect(await menuOf("Site w3")).toEqual(["Start", "Open in browser", "Delete"]);

    await openMenu("Site w1");
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveTextContent("This will permanently destroy Site w1 and all its data on talven.dev. This action cannot be undone.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument());
    expect(fake.callsOf("delete_workspace").map((c) => c.args)).toEqual([{ id: "w1" }]);
    expect(await screen.findByText("Deleted Site w1")).toBeInTheDocument();
    expect(within(section).queryByText("Site w1")).not.toBeInTheDocument();
    expect(useProjectStore.getState().projects.map((p) => p.deployed_slug)).toEqual([null, "blog"]);
  });

  it("a failed delete keeps the workspace and the project's link", async () => {
    backend([project("a", { deployed_slug: "shop" })], [ws("w1", "shop", "started")]).reject("delete_workspace", {
      type: "ServerError",
      message: "boom",
    });
    const section = renderSection();
    await within(section).findByText("Site w1");
    await openMenu("Site w1");
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    await userEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument());
    expect(within(section).getByText("Site w1")).toBeInTheDocument();
    expect(useProjectStore.getState().projects[0].deployed_slug).toBe("shop");
  });

  it("says so when there are no workspaces", async () => {
    backend([project("a")], []);
    renderSection();
    expect(await screen.findByText("No cloud workspaces yet.")).toBeInTheDocument();
    expect(screen.getByText("Deploy a project to get started.")).toBeInTheDocument();
  });
});
