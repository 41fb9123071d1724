import { describe, expect, it } from "vitest";
import { formatElapsed } from "./elapsed";

describe("formatElapsed", () => {
  const start = 1_700_000_000_000;
  it.each([
    [0, "0s"],
    [999, "0s"],
    [59_999, "59s"],
    [60_000, "1m 0s"],
    [187_400, "3m 7s"],
    [3_600_000, "60m 0s"],
    [-5_000, "0s"],
  ])("%i ms after the start reads %s", (ms, text) => {
    expect(formatElapsed(start, start + ms)).toBe(text);
  });
});
