import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Checkpoint } from "@/lib/types";
import { useProjectStore } from "@/stores/project-store";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { project } from "@/test/fixtures";
import { resetStores } from "@/test/render-app";
import { CheckpointsButton } from "./checkpoints-dialog";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn() }) }));

const slow = { timeout: 30_000 };

function checkpoint(id: string, over: Partial<Checkpoint> = {}): Checkpoint {
  return {
    id,
    message: `message ${id}`,
    created_at: "2026-03-04T05:06:07+00:00",
    kind: "turn",
    restored_from: null,
    files_changed: 1,
    insertions: 2,
    deletions: 3,
    ...over,
  };
}

let fake: FakeTransport;

beforeEach(() => {
  resetStores();
  fake = installFakeTransport();
});

describe("the checkpoints timeline", slow, () => {
  it("lists newest first down to the creation, restores an entry and undoes a restore", async () => {
    const p = project("a", { name: "Alpha", go_server_pid: 5 });
    useProjectStore.setState({ projects: [p], activeProjectId: "a" });
    const listed = [
      checkpoint("c3", { kind: "restore", restored_from: "c1", message: "Restore: Project start" }),
      checkpoint("c2", { message: "Add a menu", files_changed: 2, insertions: 10, deletions: 1 }),
      checkpoint("c1", { kind: "creation", message: "Initial talven template" }),
    ];
    fake.ok("list_checkpoints", listed);
    fake.ok("restore_checkpoint", { checkpoint: checkpoint("c4", { kind: "restore" }), server_pid: 99 });
    render(<CheckpointsButton project={p} />);

    await userEvent.click(screen.getByRole("button", { name: "Checkpoints" }));
    const dialog = await screen.findByRole("dialog");
    const items = await within(dialog).findAllByRole("listitem");
    expect(items.map((li) => li.querySelector(".font-medium")?.textContent)).toEqual([
      "Restored to “Project created”",
      "Add a menu",
      "Project created",
    ]);
    expect(items[1]).toHaveTextContent("Files changed: 2");
    expect(items[1]).toHaveTextContent("+10 −1");

    // The newest restore offers its undo: back to the checkpoint before it.
    await userEvent.click(within(items[0]).getByRole("button", { name: "Undo restore" }));
    await waitFor(() => expect(fake.callsOf("restore_checkpoint")).toHaveLength(1));
    await userEvent.click(within(items[2]).getByRole("button", { name: "Restore" }));
    await waitFor(() => expect(fake.callsOf("restore_checkpoint")).toHaveLength(2));
    expect(fake.callsOf("restore_checkpoint").map((c) => c.args)).toEqual([
      { projectId: "a", checkpointId: "c2" },
      { projectId: "a", checkpointId: "c1" },
    ]);
    // The restart gave the dev server a new process id.
    await waitFor(() => expect(useProjectStore.getState().projects[0].go_server_pid).toBe(99));
  });

  it("shows a checkpoint's changes on demand", async () => {
    const p = project("a");
    fake.ok("list_checkpoints", [checkpoint("c2"), checkpoint("c1", { kind: "creation" })]);
    fake.ok("checkpoint_diff", { id: "c2", diff: "--- a/routes.go\n+++ b/routes.go\n-old\n+new\n", truncated: false });
    render(<CheckpointsButton project={p} />);
    await userEvent.click(screen.getByRole("button", { name: "Checkpoints" }));
    const first = (await within(await screen.findByRole("dialog")).findAllByRole("listitem"))[0];
    await userEvent.click(within(first).getByRole("button", { name: "View changes" }));
    await within(first).findByText("+new");
    expect(fake.callsOf("checkpoint_diff").map((c) => c.args)).toEqual([{ projectId: "a", checkpointId: "c2" }]);
    await userEvent.click(within(first).getByRole("button", { name: "Hide changes" }));
    expect(within(first).queryByText("+new")).toBeNull();
  });
});
