import { describe, expect, it } from "vitest";
import { panelSizes } from "./panel-sizes";

describe("panel sizes", () => {
  it.each([
    [true, true, { left: 10, center: 30, right: 60 }],
    [false, true, { left: 0, center: 33.33, right: 66.67 }],
    [true, false, { left: 25, center: 75, right: 0 }],
    [false, false, { left: 0, center: 100, right: 0 }],
  ])("left %s, right %s", (l, r, expected) => {
    expect(panelSizes(l, r)).toEqual(expected);
  });
});
