import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DELETE_UNMOUNT_GRACE_MS, useProjectStore } from "@/stores/project-store";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { project } from "@/test/fixtures";
import { resetStores } from "@/test/render-app";
import { ProjectList } from "./project-list";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

let fake: FakeTransport;

beforeEach(() => {
  resetStores();
  fake = installFakeTransport();
  fake.ok("load_preferences", { theme: "system", language: null }).ok("save_preferences", null);
  fake.ok("start_go_server", { pid: 77, template_updated_to: null }).ok("stop_go_server", null);
});

// Rendering with user events is slow on a loaded machine; these tests wait for conditions, not time.
const slow = { timeout: 30_000 };

const rowOf = (name: string) => screen.getByText(name).closest("li")!;

describe("the project list", slow, () => {
  it("starts and stops a server from its row without selecting the row", async () => {
    useProjectStore.setState({ projects: [project("a", { name: "Alpha" }), project("b", { name: "Beta", go_server_pid: 5 })], activeProjectId: "a" });
    render(<ProjectList />);
    await userEvent.click(within(rowOf("Beta")).getByRole("button", { name: "Stop server" }));
    await within(rowOf("Beta")).findByRole("button", { name: "Start server" });
    await userEvent.click(within(rowOf("Beta")).getByRole("button", { name: "Start server" }));
    await within(rowOf("Beta")).findByRole("button", { name: "Stop server" });
    expect(fake.calls.map((c) => [c.cmd, c.args.id])).toEqual([
      ["stop_go_server", "b"],
      ["start_go_server", "b"],
    ]);
    expect(useProjectStore.getState().activeProjectId).toBe("a");

    await userEvent.click(screen.getByText("Beta"));
    expect(useProjectStore.getState().activeProjectId).toBe("b");
  });

  it("shows the empty list's hint", () => {
    render(<ProjectList />);
    expect(screen.getByText(/No projects yet\./)).toHaveTextContent("No projects yet.Click + to create one.");
  });

  it("deletes a project only after the dialog is confirmed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fake.ok("delete_project", null);
    useProjectStore.setState({ projects: [project("a", { name: "Alpha" })], activeProjectId: "a" });
    render(<ProjectList />);
    await userEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Delete project" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveTextContent("Delete project?");
    expect(within(dialog).getByText("Alpha").tagName).toBe("STRONG");
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(fake.callsOf("delete_project")).toHaveLength(0);

    await userEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Delete project" }));
    await userEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(DELETE_UNMOUNT_GRACE_MS));
    await waitFor(() => expect(screen.queryByText("Alpha")).toBeNull());
    expect(fake.callsOf("delete_project").map((c) => c.args)).toEqual([{ id: "a" }]);
    vi.useRealTimers();
  });
});

describe("the New Project dialog", slow, () => {
  async function openDialog() {
    render(<ProjectList />);
    await userEvent.click(screen.getByRole("button", { name: "New Project" }));
    return screen.findByRole("dialog");
  }

  it("refuses blank names, creates with the chosen agent, starts the server and resets", async () => {
    fake.on("create_project", (args) => project("n", { name: String(args.name), template: args.template as "gemini" }));
    const dialog = await openDialog();
    const name = within(dialog).getByPlaceholderText("Project name");
    expect(name).toHaveFocus();
    expect(within(dialog).getByRole("radio", { name: /ChatGPT/ })).toHaveAttribute("aria-checked", "true");
    await userEvent.type(name, "   ");
    expect(within(dialog).getByRole("button", { name: "Create" })).toBeDisabled();
    await userEvent.type(name, "{Enter}");
    expect(fake.callsOf("create_project")).toHaveLength(0);

    await userEvent.click(within(dialog).getByRole("radio", { name: /Gemini/ }));
    await userEvent.type(name, " Tea Shop {Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(fake.callsOf("create_project").map((c) => c.args)).toEqual([{ name: "Tea Shop", template: "gemini" }]);
    // Once by making it active, once more by the dialog, which waits for it.
    expect(fake.callsOf("start_go_server").map((c) => c.args.id)).toEqual(["n", "n"]);
    expect(useProjectStore.getState().activeProjectId).toBe("n");

    await userEvent.click(screen.getByRole("button", { name: "New Project" }));
    const again = await screen.findByRole("dialog");
    expect(within(again).getByPlaceholderText("Project name")).toHaveValue("");
    expect(within(again).getByRole("radio", { name: /ChatGPT/ })).toHaveAttribute("aria-checked", "true");
  });

  it.each([
    { rejection: { type: "InvalidName", message: "Project name must contain at least one letter or digit" }, shown: "Project name must contain at least one letter or digit" },
    { rejection: { type: "IoError" }, shown: "IoError" },
    { rejection: "", shown: "Failed to create project" },
  ])("shows why creation failed: $shown", async ({ rejection, shown }) => {
    fake.reject("create_project", rejection);
    const dialog = await openDialog();
    await userEvent.type(within(dialog).getByPlaceholderText("Project name"), "!!!{Enter}");
    expect(await within(dialog).findByRole("alert")).toHaveTextContent(shown);
    expect(within(dialog).getByRole("button", { name: "Create" })).toBeEnabled();
  });
});
