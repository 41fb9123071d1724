import { describe, expect, it } from "vitest";
import { applyLine, applyLines, emptyTurn, type TurnState } from "./turn-reducer";
import type { ContentBlock } from "./types";

const assistant = (...content: unknown[]) => JSON.stringify({ type: "assistant", message: { content } });
const result = (fields: Record<string, unknown> = {}) => JSON.stringify({ type: "result", subtype: "success", ...fields });
const text = (t: string): ContentBlock => ({ type: "text", text: t });

const utf8 = new TextEncoder();

/** Line by line, in one frame, or in one frame as the bytes the page's bridge delivers. */
type Delivery = "lines" | "frame" | "bytes";

function run(lines: string[], how: Delivery | boolean): TurnState {
  const mode: Delivery = how === true ? "frame" : how === false ? "lines" : how;
  if (mode === "lines") return lines.reduce((s, l) => applyLine(s, l, 1), emptyTurn());
  return applyLines(emptyTurn(), mode === "bytes" ? lines.map((l) => utf8.encode(l)) : lines, 1);
}

describe("stream lines", () => {
  const cases: { name: string; lines: string[]; committed: ContentBlock[][]; current?: ContentBlock[] }[] = [
    {
      name: "two assistant lines: only the second's blocks are kept",
      lines: [assistant({ type: "text", text: "Hel" }), assistant({ type: "text", text: "Hello" }, { type: "text", text: "!" }), result({ result: "ignored" })],
      committed: [[text("Hello"), text("!")]],
    },
    {
      name: "a result after text commits the assistant blocks, not the result text",
      lines: [assistant({ type: "text", text: "From the stream" }), result({ result: "From the result" })],
      committed: [[text("From the stream")]],
    },
    { name: "a result alone commits its text unchanged", lines: [result({ result: "  Done.\n" })], committed: [[text("  Done.\n")]] },
    { name: "a blank result alone commits nothing", lines: [result({ result: " \n\t" })], committed: [] },
    {
      name: "tool_use input that is an object is indented JSON",
      lines: [assistant({ type: "tool_use", id: "t1", name: "Read", input: { file_path: "main.go", limit: 2 } }), result()],
      committed: [[{ type: "tool_use", toolName: "Read", toolId: "t1", toolInput: '{\n  "file_path": "main.go",\n  "limit": 2\n}' }]],
    },
    {
      name: "tool_use input that is a string stays as it is",
      lines: [assistant({ type: "tool_use", id: "t2", name: "Bash", input: "ls -la" }), result()],
      committed: [[{ type: "tool_use", toolName: "Bash", toolId: "t2", toolInput: "ls -la" }]],
    },
    {
      name: "tool_result content that is a list is compact JSON",
      lines: [assistant({ type: "tool_result", tool_use_id: "t1", content: [{ type: "text", text: "package main" }] }), result()],
      committed: [[{ type: "tool_result", toolId: "t1", toolResult: '[{"type":"text","text":"package main"}]' }]],
    },
    {
      name: "an item of unknown type is skipped, the others stay",
      lines: [assistant({ type: "thinking", thinking: "hmm" }, { type: "text", text: "Answer" }, { type: "image" }), result()],
      committed: [[text("Answer")]],
    },
    {
      name: "lines that are not JSON or of other types are ignored",
      lines: ["not json", '{"type":"system","subtype":"init"}', "[1,2]", assistant({ type: "text", text: "ok" }), '{"type":"user"}'],
      committed: [],
      current: [text("ok")],
    },
    {
      name: "a last assistant line without content keeps the blocks of the one before",
      lines: [assistant({ type: "text", text: "kept" }), '{"type":"assistant","message":{}}', "{broken", result()],
      committed: [[text("kept")]],
    },
    {
      name: "text beyond ASCII arrives unchanged, also where a line's first bytes cut a character",
      lines: [assistant({ type: "text", text: "x" }), assistant({ type: "text", text: `${"é".repeat(40)} → 👋` }), result()],
      committed: [[text(`${"é".repeat(40)} → 👋`)]],
    },
  ];

  for (const c of cases) {
    for (const how of ["lines", "frame", "bytes"] as const) {
      it(`${c.name}${how === "lines" ? "" : how === "frame" ? " (one frame)" : " (one frame of bytes)"}`, () => {
        const s = run(c.lines, how);
        expect(s.messages.map((m) => m.blocks)).toEqual(c.committed);
        expect(s.currentBlocks).toEqual(c.current ?? []);
      });
    }
  }

  it("keeps the result line's cost, tokens and duration with the message, and nothing it lacks", () => {
    const s = run(
      [
        assistant({ type: "text", text: "a" }),
        result({ total_cost_usd: 0.0123, duration_ms: 4200, usage: { input_tokens: 10, output_tokens: 20, cache_read_input_tokens: 5 } }),
        assistant({ type: "text", text: "b" }),
        result({}),
      ],
      false,
    );
    expect(s.messages[0].usage).toEqual({ costUsd: 0.0123, durationMs: 4200, inputTokens: 10, outputTokens: 20, cacheReadTokens: 5 });
    expect(s.messages[0].content).toBe("a");
    expect(s.messages[1].usage).toBeUndefined();
  });

  it.each([
    { name: "is_error result", lines: [result({ is_error: true, subtype: "error_during_execution", result: "Tool crashed" })], kind: "result", text: "Tool crashed" },
    { name: "is_error result about the login", lines: [result({ is_error: true, result: "Invalid API key · Please run /login" })], kind: "auth", text: "Invalid API key · Please run /login" },
    {
      name: "assistant line with an API error code",
      lines: [JSON.stringify({ type: "assistant", error: "authentication_failed", message: { content: [{ type: "text", text: "Not logged in" }] } }), result({ is_error: true, result: "Not logged in" })],
      kind: "auth",
      text: "Not logged in",
    },
    {
      name: "assistant line flagged as an API error",
      lines: [JSON.stringify({ type: "assistant", isApiErrorMessage: true, message: { content: [{ type: "text", text: "API Error: 529 Overloaded" }] } }), result()],
      kind: "api",
      text: "API Error: 529 Overloaded",
    },
  ])("shows an $name as an error", ({ lines, kind, text: detail }) => {
    const s = run(lines, false);
    expect(s.messages).toHaveLength(1);
    expect(s.messages[0].error).toEqual({ kind, text: detail });
  });
});
