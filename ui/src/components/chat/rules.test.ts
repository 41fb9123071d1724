import { describe, expect, it } from "vitest";
import { budgetFrom, budgetReached, formatUsd } from "./budget";
import { isScrolledAway, shouldFollow } from "./scroll";
import { isFirstTurn } from "./turn-reducer";
import type { ChatMessage } from "./types";

const msg = (m: Partial<ChatMessage>): ChatMessage => ({ id: "x", role: "assistant", content: "", blocks: [], timestamp: 0, ...m });

describe("scroll rule", () => {
  it.each([
    { gap: 0, away: false },
    { gap: 50, away: false },
    { gap: 51, away: true },
    { gap: 400, away: true },
  ])("$gap px from the bottom counts as away: $away", ({ gap, away }) => {
    expect(isScrolledAway({ scrollHeight: 1000, clientHeight: 300, scrollTop: 700 - gap })).toBe(away);
  });

  it.each([
    { why: "a new message", after: { messages: 3, blocks: 0 }, away: false, follow: true },
    { why: "a new block", after: { messages: 2, blocks: 2 }, away: false, follow: true },
    { why: "text growing in a block", after: { messages: 2, blocks: 1 }, away: false, follow: false },
    { why: "a new message while scrolled away", after: { messages: 3, blocks: 0 }, away: true, follow: false },
  ])("$why → follow: $follow", ({ after, away, follow }) => {
    expect(shouldFollow({ messages: 2, blocks: 1 }, after, away)).toBe(follow);
  });
});

describe("budget rule", () => {
  const spent = (...costs: (number | undefined)[]) => costs.map((c) => msg({ usage: c === undefined ? {} : { costUsd: c } }));
  it.each([
    { name: "no budget", messages: spent(5), budget: null, refused: false },
    { name: "below", messages: spent(0.2, 0.29), budget: 0.5, refused: false },
    { name: "reached exactly", messages: spent(0.25, 0.25), budget: 0.5, refused: true },
    { name: "over", messages: spent(0.4, 0.3), budget: 0.5, refused: true },
    { name: "turns without a cost add nothing", messages: spent(undefined, undefined), budget: 0.01, refused: false },
  ])("$name → refused: $refused", ({ messages, budget, refused }) => {
    expect(budgetReached(messages, budget)).toBe(refused);
  });

  it.each([
    [1.5, 1.5],
    [0, null],
    [-1, null],
    ["2", null],
    [Number.NaN, null],
    [null, null],
    [undefined, null],
  ])("preference %s gives budget %s", (value, budget) => {
    expect(budgetFrom(value)).toBe(budget);
  });

  it("formats amounts with cents, and those under ten cents with four digits", () => {
    expect([formatUsd(1.5), formatUsd(0.0123), formatUsd(0)]).toEqual(["$1.50", "$0.0123", "$0.00"]);
  });
});

describe("first-turn flag", () => {
  const user = (sendError?: string) => msg({ role: "user", content: "q", sendError });
  it.each([
    { name: "empty session", messages: [], first: true },
    { name: "after a sent message", messages: [user()], first: false },
    { name: "after a message that failed to send", messages: [user("Not sent")], first: true },
    { name: "after a failed and a sent message", messages: [user("Not sent"), user()], first: false },
  ])("$name → $first", ({ messages, first }) => {
    expect(isFirstTurn({ messages })).toBe(first);
  });
});
