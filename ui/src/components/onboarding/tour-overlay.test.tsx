import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useOnboardingStore } from "@/stores/onboarding-store";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { resetStores } from "@/test/render-app";
import { TourOverlay } from "./tour-overlay";

let fake: FakeTransport;

beforeEach(() => {
  resetStores();
  fake = installFakeTransport();
  fake
    .ok("load_preferences", { theme: "dark", language: "fr" })
    .ok("update_preferences", { theme: "dark", language: "fr", onboarding_completed: true });
});

function renderWithTargets(targets: string[]) {
  return render(
    <div>
      {targets.map((t) => (
        <div key={t} data-onboarding={t} />
      ))}
      <TourOverlay />
    </div>,
  );
}

describe("the guided tour", { timeout: 30_000 }, () => {
  it("walks the four steps and, with don't-show-again ticked, marks the tour completed", async () => {
    renderWithTargets(["terminal", "agent-selector", "preview-panel", "project-sidebar"]);
    act(() => useOnboardingStore.getState().startGuide());
    expect(screen.getByText("AI Terminal")).toBeInTheDocument();
    expect(screen.getByTestId("tour-spotlight")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Skip" })).toBeInTheDocument();
    for (const title of ["Agent Selector", "Live Preview", "Project Sidebar"]) {
      await userEvent.click(screen.getByRole("button", { name: "Next" }));
      expect(screen.getByText(title)).toBeInTheDocument();
    }
    expect(screen.getByRole("button", { name: "Back" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("checkbox", { name: "Don't show again" }));
    await userEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByTestId("tour-card")).toBeNull();
    await waitFor(() =>
      expect(fake.callsOf("update_preferences").map((c) => c.args)).toEqual([{ patch: { onboarding_completed: true } }]),
    );
  });

  it.each([
    { how: "Escape", end: () => userEvent.keyboard("{Escape}") },
    { how: "a click outside the spotlight", end: () => userEvent.click(screen.getByTestId("tour-backdrop")) },
  ])("ends on $how without saving anything", async ({ end }) => {
    renderWithTargets(["terminal"]);
    act(() => useOnboardingStore.getState().startGuide());
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    // The agent selector is not on the page: a plain backdrop, the card still usable.
    expect(screen.queryByTestId("tour-spotlight")).toBeNull();
    expect(screen.getByText("Agent Selector")).toBeInTheDocument();
    await end();
    expect(useOnboardingStore.getState().active).toBe(false);
    expect(fake.callsOf("update_preferences")).toHaveLength(0);
  });
});
