import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cardPosition, scheduleTourStart, type Box } from "./tour";

const box = (left: number, top: number, width: number, height: number): Box => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});
const win = { width: 1280, height: 800 };

describe("the tour card's position", () => {
  it.each([
    { side: "right" as const, target: box(0, 100, 200, 400), at: { top: 240, left: 220 } },
    { side: "left" as const, target: box(800, 100, 400, 400), at: { top: 240, left: 460 } },
    { side: "bottom" as const, target: box(300, 40, 200, 30), at: { top: 90, left: 240 } },
    { side: "top" as const, target: box(300, 400, 200, 30), at: { top: 240, left: 240 } },
    { side: "center" as const, target: box(0, 0, 0, 0), at: { top: 320, left: 480 } },
    // Pulled back inside the window: left at most width - 340, top within [8, height - 200].
    { side: "right" as const, target: box(1100, 700, 100, 100), at: { top: 600, left: 940 } },
    { side: "left" as const, target: box(10, -300, 100, 100), at: { top: 8, left: 8 } },
  ])("$side of $target", ({ side, target, at }) => {
    expect(cardPosition(side, target, 8, win)).toEqual(at);
  });
});

describe("the tour's start rule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    { projectCount: 2, completed: false, starts: true },
    { projectCount: 1, completed: true, starts: false },
    { projectCount: 0, completed: false, starts: false },
  ])("with $projectCount projects and completed=$completed starts: $starts", async ({ projectCount, completed, starts }) => {
    const start = vi.fn();
    const isCompleted = vi.fn(async () => completed);
    scheduleTourStart({ projectCount, isCompleted, start });
    await vi.advanceTimersByTimeAsync(1499);
    expect(start).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(start).toHaveBeenCalledTimes(starts ? 1 : 0);
    // Without projects the preference is not even asked.
    expect(isCompleted).toHaveBeenCalledTimes(projectCount > 0 ? 1 : 0);
  });

  it("does not start when the layout went away during the pause", async () => {
    const start = vi.fn();
    const cancel = scheduleTourStart({ projectCount: 1, isCompleted: async () => false, start });
    await vi.advanceTimersByTimeAsync(1000);
    cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(start).not.toHaveBeenCalled();
  });
});
