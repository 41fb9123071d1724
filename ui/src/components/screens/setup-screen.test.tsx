import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { SETUP_DONE_DELAY_MS, SetupScreen, TIP_FADE_MS, TIP_INTERVAL_MS } from "./setup-screen";
import { SETUP_TIPS, displayedSetupStep, setupStepLabel } from "./setup-steps";

let fake: FakeTransport;
beforeEach(() => {
  fake = installFakeTransport();
});
afterEach(() => vi.useRealTimers());

describe("step labels and counter", () => {
  it.each([
    [1, "Preparing workspace"],
    [2, "Installing tools"],
    [3, "Installing tools"],
    [4, "Installing extensions"],
    [5, "Installing extensions"],
    [6, "Installing tools"],
    [7, "Installing tools"],
    [8, "Finalizing setup"],
    [0, "Setting up"],
    [9, "Setting up"],
  ])("step %i is %s", (step, label) => expect(setupStepLabel(step)).toBe(label));

  it.each([
    [3, 1, 4],
    [3, 0.5, 3],
    [8, 1, 8],
    [1, 0, 1],
  ])("step %i with progress %d shows %i", (step, progress, shown) => expect(displayedSetupStep(step, progress)).toBe(shown));
});

describe("setup screen", () => {
  it("follows the progress events and reports completion 500 ms after success", async () => {
    vi.useFakeTimers();
    let finish!: (v: unknown) => void;
    fake.on("run_setup", () => new Promise((r) => (finish = r)));
    const onComplete = vi.fn();
    render(<SetupScreen onComplete={onComplete} />);
    expect(screen.getByText("Setting up your environment")).toBeInTheDocument();
    expect(screen.getByText("This may take a minute")).toBeInTheDocument();
    expect(screen.getByTestId("setup-counter")).toHaveTextContent("1/8");
    expect(screen.getByTestId("setup-label")).toHaveTextContent("Preparing workspace");
    act(() => fake.emit("setup-progress", { step: "Extracting Node.js", progress: 1, total_steps: 8, current_step: 3 }));
    expect(screen.getByTestId("setup-counter")).toHaveTextContent("4/8");
    expect(screen.getByTestId("setup-label")).toHaveTextContent("Installing tools");
    act(() => fake.emit("setup-progress", { step: "Installing Claude Code", progress: 1, total_steps: 8, current_step: 8 }));
    expect(screen.getByTestId("setup-counter")).toHaveTextContent("8/8");
    await act(async () => finish(null));
    expect(screen.getByTestId("setup-label")).toHaveTextContent("Done");
    await act(() => vi.advanceTimersByTimeAsync(SETUP_DONE_DELAY_MS - 1));
    expect(onComplete).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("shows the failure with Retry, and Retry starts a new run", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.reject("run_setup", { type: "NetworkError", message: "Failed to download Go: connection refused" });
    render(<SetupScreen onComplete={() => {}} />);
    expect(await screen.findByText("Setup failed: Failed to download Go: connection refused")).toBeInTheDocument();
    expect(screen.queryByText("Setting up your environment")).toBeNull();
    expect(consoleError).toHaveBeenCalledWith("[setup] failed:", "NetworkError", "Failed to download Go: connection refused");
    fake.reject("run_setup", { type: "SetupError" });
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Setup failed: Unknown error")).toBeInTheDocument();
    expect(fake.callsOf("run_setup")).toHaveLength(2);
  });

  it("treats a setup command that is not built as a failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SetupScreen onComplete={() => {}} />);
    expect(await screen.findByText("Setup failed: command `run_setup` is not available in this build")).toBeInTheDocument();
  });

  it("rotates the tips every 4 s with a 400 ms fade, the sixth followed by the first", async () => {
    vi.useFakeTimers();
    fake.on("run_setup", () => new Promise(() => {}));
    render(<SetupScreen onComplete={() => {}} />);
    const tip = () => screen.getByTestId("setup-tip");
    expect(tip()).toHaveTextContent(SETUP_TIPS[0]);
    await act(() => vi.advanceTimersByTimeAsync(TIP_INTERVAL_MS));
    expect(tip()).toHaveStyle({ opacity: "0" });
    expect(tip()).toHaveTextContent(SETUP_TIPS[0]);
    await act(() => vi.advanceTimersByTimeAsync(TIP_FADE_MS));
    expect(tip()).toHaveTextContent(SETUP_TIPS[1]);
    expect(tip()).toHaveStyle({ opacity: "1" });
    await act(() => vi.advanceTimersByTimeAsync(TIP_INTERVAL_MS * 5));
    expect(tip()).toHaveTextContent(SETUP_TIPS[0]);
  });
});
