import { describe, expect, it } from "vitest";
import { createParseBudget } from "./parse-budget";

describe("parse budget", () => {
  it("allows blocks until the pass has spent its budget, then again in the next pass", () => {
    let clock = 100;
    let endPass: (() => void) | null = null;
    const budget = createParseBudget(
      () => clock,
      (f) => {
        endPass = f;
      },
      8,
    );
    expect(budget.allow()).toBe(true);
    clock += 7.9;
    expect(budget.allow()).toBe(true);
    clock += 0.1;
    expect(budget.allow()).toBe(false);
    clock += 500;
    expect(budget.allow()).toBe(false);
    endPass!();
    // A new pass always parses its first block, however late it is.
    expect(budget.allow()).toBe(true);
    clock += 9;
    expect(budget.allow()).toBe(false);
  });
});
