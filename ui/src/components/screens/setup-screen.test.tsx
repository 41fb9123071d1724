import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import i18n from "@/i18n";
import { SETUP_DONE_DELAY_MS, SETUP_POLL_MS, SETUP_QUIET_MS, SetupScreen, TIP_FADE_MS, TIP_INTERVAL_MS } from "./setup-screen";
import { SETUP_TIP_KEYS, displayedSetupStep, setupFailureKind, setupStepLabelKey } from "./setup-steps";

const setupStepLabel = (step: number) => i18n.t(setupStepLabelKey(step));
const SETUP_TIPS = SETUP_TIP_KEYS.map((k) => i18n.t(k));

let fake: FakeTransport;
beforeEach(() => {
  fake = installFakeTransport();
  fake.ok("check_setup", true);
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

  it("shows a failure with a heading, a plain reason and advice, the detail folded away, Retry and Sign out", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.reject("run_setup", { type: "NetworkError", message: "Failed to download Go: connection refused" });
    fake.ok("auth_sign_out", null);
    render(<SetupScreen onComplete={() => {}} />);
    const heading = await screen.findByRole("heading", { level: 1, name: "Setup could not finish" });
    await waitFor(() => expect(heading).toHaveFocus());
    expect(screen.getByTestId("setup-failed-reason")).toHaveTextContent("talven could not download the tools it needs.");
    expect(screen.getByTestId("setup-failed-advice")).toHaveTextContent("connected to the internet");
    expect(screen.getByTestId("setup-failed-advice")).toHaveTextContent("proxy");
    const detail = screen.getByText("Setup failed: Failed to download Go: connection refused");
    expect(detail.closest("details")).not.toHaveAttribute("open");
    expect(screen.queryByText("Setting up your environment")).toBeNull();
    expect(consoleError).toHaveBeenCalledWith("[setup] failed:", "NetworkError", "Failed to download Go: connection refused");
    fake.reject("run_setup", { type: "SetupError" });
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Setup failed: Unknown error")).toBeInTheDocument();
    expect(fake.callsOf("run_setup")).toHaveLength(2);
    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(fake.callsOf("auth_sign_out")).toHaveLength(1);
  });

  describe("the tools installed on this computer", () => {
    const tool = (name: string, path: string | null, version: string | null, problem: string | null = null) => ({
      tool: name,
      path,
      version,
      problem,
    });
    const report = (usable: boolean, go: ReturnType<typeof tool>) => ({
      usable,
      go_minimum: "1.19",
      chosen: false,
      tools: [
        go,
        tool("claude", "/opt/bin/claude", "2.0.1 (Claude Code)"),
        tool("codex", null, null, "missing"),
        tool("gemini", null, null, "missing"),
        tool("node", null, null, "missing"),
        tool("ko", null, null, "missing"),
        tool("flyctl", null, null, "missing"),
      ],
    });

    beforeEach(() => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      fake.reject("run_setup", { type: "NetworkError", message: "Failed to download Go: connection refused" });
    });

    it("are offered when setup fails, with path and version, and choosing them finishes setup", async () => {
      fake.ok("find_local_tools", report(true, tool("go", "/usr/bin/go", "go version go1.19.8 linux/amd64")));
      fake.ok("use_local_tools", { ...report(true, tool("go", "/usr/bin/go", "go1.19.8")), chosen: true });
      const onComplete = vi.fn();
      render(<SetupScreen onComplete={onComplete} />);
      const offer = await screen.findByTestId("local-tools");
      expect(screen.getByTestId("local-tool-go")).toHaveTextContent("Go go version go1.19.8 linux/amd64/usr/bin/go");
      expect(screen.getByTestId("local-tool-claude")).toHaveTextContent("/opt/bin/claude");
      expect(screen.getByTestId("local-tool-codex")).toHaveTextContent("Not found");
      expect(screen.getByTestId("local-tool-node")).toHaveTextContent("Codex and Gemini CLI need it");
      expect(screen.getByTestId("local-tool-ko")).toHaveTextContent("needed only to deploy");
      await userEvent.click(within(offer).getByRole("button", { name: "Use the tools installed on this computer" }));
      await waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1));
      expect(fake.callsOf("use_local_tools")).toHaveLength(1);
    });

    it("without a Go new enough, say what is needed and offer no choice", async () => {
      fake.ok("find_local_tools", report(false, tool("go", "/usr/bin/go", "go version go1.18 linux/amd64", "too_old")));
      render(<SetupScreen onComplete={() => {}} />);
      await screen.findByTestId("local-tools");
      expect(screen.getByTestId("local-tool-go")).toHaveTextContent("go version go1.18 linux/amd64 — talven needs Go 1.19 or later");
      expect(screen.getByTestId("local-tools-not-enough")).toHaveTextContent("Go 1.19 or later and Claude Code, Codex or Gemini CLI");
      expect(screen.queryByRole("button", { name: "Use the tools installed on this computer" })).toBeNull();
    });

    it("a refused choice is shown and setup stays", async () => {
      fake.ok("find_local_tools", report(true, tool("go", "/usr/bin/go", "go1.22.1")));
      fake.reject("use_local_tools", { type: "SetupError", message: "Go vanished" });
      const onComplete = vi.fn();
      render(<SetupScreen onComplete={onComplete} />);
      await userEvent.click(await screen.findByRole("button", { name: "Use the tools installed on this computer" }));
      expect(await screen.findByText("Could not use the tools on this computer: Go vanished")).toBeInTheDocument();
      expect(onComplete).not.toHaveBeenCalled();
    });
  });

  it.each([
    ["NetworkError", "Failed to download Go: timed out", "network"],
    ["IoError", "Failed to extract Node.js: No space left on device", "disk"],
    ["IoError", "Failed to rename node directory: permission denied", "other"],
  ])("a %s saying %s is a %s failure", (type, message, kind) => expect(setupFailureKind(type, message)).toBe(kind));

  it("after a reload during a running setup, follows that run until the tools are verified", async () => {
    vi.useFakeTimers();
    // The backend answers the second run at once; the first run is still installing.
    fake.ok("run_setup", null);
    let verified = false;
    fake.on("check_setup", () => verified);
    const onComplete = vi.fn();
    render(<SetupScreen onComplete={onComplete} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Setting up your environment")).toBeInTheDocument();
    act(() => fake.emit("setup-progress", { current_step: 5, progress: 0.5 }));
    expect(screen.getByTestId("setup-counter")).toHaveTextContent("5/8");
    expect(screen.getByTestId("setup-announcement")).toHaveTextContent("Step 5 of 8: Installing extensions");
    await act(() => vi.advanceTimersByTimeAsync(SETUP_POLL_MS * 3));
    expect(onComplete).not.toHaveBeenCalled();
    expect(screen.queryByTestId("setup-failed")).toBeNull();
    verified = true;
    await act(() => vi.advanceTimersByTimeAsync(SETUP_POLL_MS + SETUP_DONE_DELAY_MS));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("when the other run has gone quiet, asks again and reports what that run says", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.ok("check_setup", false);
    fake.ok("run_setup", null);
    render(<SetupScreen onComplete={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    // The other run ended (it failed); the next call runs the setup itself.
    fake.reject("run_setup", { type: "NetworkError", message: "Failed to download Go: connection refused" });
    await act(() => vi.advanceTimersByTimeAsync(SETUP_QUIET_MS + SETUP_POLL_MS));
    expect(screen.getByTestId("setup-failed")).toBeInTheDocument();
    expect(fake.callsOf("run_setup")).toHaveLength(2);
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
