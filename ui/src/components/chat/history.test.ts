import { describe, expect, it } from "vitest";
import type { ChatHistoryEntry } from "@/lib/types";
import { replayHistory } from "./history";

const at = "2026-12-15T10:00:00Z";
const user = (text: string): ChatHistoryEntry => ({ kind: "user", text, at });
const line = (value: unknown): ChatHistoryEntry => ({ kind: "line", line: typeof value === "string" ? value : JSON.stringify(value), at });
const done = (exit_code = 0, aborted = false): ChatHistoryEntry => ({ kind: "done", exit_code, aborted, at });
const reply = (t: string) => line({ type: "assistant", message: { content: [{ type: "text", text: t }] } });
const result = (cost: number) => line({ type: "result", result: "", total_cost_usd: cost });

const shape = (entries: unknown[]) =>
  replayHistory(entries as ChatHistoryEntry[]).map((m) => [m.role, m.content, m.usage?.costUsd ?? null, m.error?.kind ?? null]);

describe("reopening a recorded session", () => {
  it("gives back every message of a good record with its cost", () => {
    expect(shape([user("Hi"), reply("Hello"), result(0.01), done(), user("More"), reply("Sure"), result(0.02), done()])).toEqual([
      ["user", "Hi", null, null],
      ["assistant", "Hello", 0.01, null],
      ["user", "More", null, null],
      ["assistant", "Sure", 0.02, null],
    ]);
  });

  it("keeps what a record cut off in the middle of a turn holds: the question without a half reply", () => {
    expect(shape([user("Hi"), reply("Hello"), result(0.01), done(), user("Next"), reply("Half a rep")])).toEqual([
      ["user", "Hi", null, null],
      ["assistant", "Hello", 0.01, null],
      ["user", "Next", null, null],
    ]);
  });

  it("skips entries it cannot use and keeps the rest", () => {
    expect(
      shape([
        user("Hi"),
        line("{not json"),
        { kind: "mystery", at },
        null,
        { kind: "user" },
        { kind: "line", line: 42, at },
        reply("Hello"),
        result(0.01),
        done(),
      ]),
    ).toEqual([
      ["user", "Hi", null, null],
      ["assistant", "Hello", 0.01, null],
    ]);
  });

  it("shows an aborted turn as nothing and a failed one as an error", () => {
    expect(shape([user("Stop me"), reply("Work"), done(-1, true), user("Fail"), done(1)])).toEqual([
      ["user", "Stop me", null, null],
      ["user", "Fail", null, null],
      ["assistant", "", null, "exit"],
    ]);
  });
});
