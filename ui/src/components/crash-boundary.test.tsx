import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { CrashBoundary } from "./crash-boundary";

let fake: FakeTransport;
let fail = true;
let thrown: unknown = new Error("render exploded");

function Bomb() {
  if (fail) throw thrown;
  return <p>all good</p>;
}

beforeEach(() => {
  fake = installFakeTransport();
  fake.ok("save_emergency_data", null);
  fail = true;
  thrown = new Error("render exploded");
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("crash boundary", () => {
  it("shows the crash screen and saves a record named after the crash time", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1767225600123);
    render(
      <CrashBoundary>
        <Bomb />
      </CrashBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("The application encountered an unexpected error. Your data has been saved automatically.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload Application" })).toBeInTheDocument();
    await waitFor(() => expect(fake.callsOf("save_emergency_data")).toHaveLength(1));
    const { filename, data } = fake.callsOf("save_emergency_data")[0].args as { filename: string; data: Record<string, any> };
    expect(filename).toBe("crash-1767225600123");
    expect(data.timestamp).toBe(1767225600123);
    expect(data.state).toEqual({ url: window.location.href, userAgent: navigator.userAgent, timestamp: "2026-01-01T00:00:00.123Z" });
    expect(data.crashInfo.error).toBe("render exploded");
    expect(data.crashInfo.stack).toContain("render exploded");
    expect(data.crashInfo.componentStack).toContain("Bomb");
    expect(data.userAgent).toBe(navigator.userAgent);
    expect(data.url).toBe(window.location.href);
  });

  it("records a failure without a stack, and Try Again renders again, saving another record when it repeats", async () => {
    const err = new Error("no stack here");
    err.stack = undefined;
    thrown = err;
    render(
      <CrashBoundary>
        <Bomb />
      </CrashBoundary>,
    );
    await waitFor(() => expect(fake.callsOf("save_emergency_data")).toHaveLength(1));
    expect((fake.callsOf("save_emergency_data")[0].args.data as any).crashInfo.stack).toBe("No stack trace available");
    await userEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    await waitFor(() => expect(fake.callsOf("save_emergency_data")).toHaveLength(2));
    fail = false;
    await userEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(screen.getByText("all good")).toBeInTheDocument();
  });

  it("still shows the crash screen when the record cannot be saved", async () => {
    fake.reject("save_emergency_data", { type: "DataTooLarge", max_bytes: 10 });
    render(
      <CrashBoundary>
        <Bomb />
      </CrashBoundary>,
    );
    await waitFor(() => expect(fake.callsOf("save_emergency_data")).toHaveLength(1));
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
  });
});
