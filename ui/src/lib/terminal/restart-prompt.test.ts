import { describe, expect, it } from "vitest";
import { agentStartInput, slowStartNotice } from "./agent-command";
import { RECENT_OUTPUT_LIMIT, RecentOutput, restartAnswer } from "./restart-prompt";
import { StartDetector } from "./start-detection";

const feedAll = (chunks: string[]) => {
  const buf = new RecentOutput();
  return { seen: chunks.map((c) => buf.push(c)), buf };
};

describe("the restart-prompt buffer", () => {
  it.each([
    { case: "whole in one chunk", chunks: ["agent died\r\nPress 'r' to restart"], seen: [true] },
    { case: "split across two chunks", chunks: ["...Press 'r' to", " restart\r\n"], seen: [false, true] },
    { case: "split across three chunks", chunks: ["Press '", "r' to re", "start"], seen: [false, false, true] },
    // Past 2000 characters the buffer keeps its last 1000, which still hold the first half.
    { case: "first half inside the kept tail", chunks: ["x".repeat(1990), "Press 'r' to", " restart"], seen: [false, false, true] },
    { case: "second half followed by long output", chunks: ["x".repeat(1500) + "Press 'r' to", " restart" + "z".repeat(600)], seen: [false, true] },
    // A cut that drops the first half loses the prompt: both parts must fall within the buffer.
    { case: "first half cut away", chunks: ["x".repeat(1500) + "Press 'r' to", " restart" + "z".repeat(995)], seen: [false, false] },
    { case: "no prompt", chunks: ["Press r to restart", "press 'r' to restart"], seen: [false, false] },
  ])("$case", ({ chunks, seen }) => {
    expect(feedAll(chunks).seen).toEqual(seen);
  });

  it("never holds more than 2000 characters and cuts to the last 1000", () => {
    const buf = new RecentOutput();
    buf.push("a".repeat(1999));
    expect(buf.value.length).toBe(1999);
    buf.push("bc");
    expect(buf.value).toBe("a".repeat(998) + "bc");
    for (let i = 0; i < 50; i++) buf.push("z".repeat(333));
    expect(buf.value.length).toBeLessThanOrEqual(RECENT_OUTPUT_LIMIT);
  });

  it("is emptied by a recognised prompt, so the same text is answered once", () => {
    const { seen, buf } = feedAll(["Press 'r' to restart", "\r\n$ "]);
    expect(seen).toEqual([true, false]);
    expect(buf.value).toBe("\r\n$ ");
  });

  it.each([
    { os: "windows" as const, writes: [{ atMs: 500, bytes: [114] }] },
    { os: "linux" as const, writes: [500, 700, 900].map((atMs) => ({ atMs, bytes: [3] })) },
    { os: "macos" as const, writes: [500, 700, 900].map((atMs) => ({ atMs, bytes: [3] })) },
  ])("is answered on $os with $writes.length write(s)", ({ os, writes }) => {
    expect(restartAnswer(os)).toEqual(writes);
  });
});

describe("start detection", () => {
  it.each([
    { os: "linux" as const, chunks: ["\x1b[?2004h"], fires: [true] },
    { os: "macos" as const, chunks: ["", "later"], fires: [true, false] },
    { os: "windows" as const, chunks: ["Microsoft Windows\r\n", "C:\\proj", ">"], fires: [false, false, true] },
    { os: "windows" as const, chunks: ["C:\\proj>", "C:\\proj>"], fires: [true, false] },
  ])("on $os fires once, on the right chunk: $chunks", ({ os, chunks, fires }) => {
    const d = new StartDetector(os);
    expect(chunks.map((c) => d.feed(c))).toEqual(fires);
    expect(d.started).toBe(true);
  });
});

describe("the agent command typed into the shell", () => {
  it.each([
    {
      os: "linux" as const,
      command: "codex --dangerously-bypass-approvals-and-sandbox",
      text:
        'export PATH="$__TALVEN_PATH"; trap \'\' INT; clear; while true; do codex --dangerously-bypass-approvals-and-sandbox; ' +
        'echo ""; echo "Restarting in 2s..."; sleep 2; done\n',
    },
    {
      os: "macos" as const,
      command: "gemini --yolo",
      text: 'export PATH="$__TALVEN_PATH"; trap \'\' INT; clear; while true; do gemini --yolo; echo ""; echo "Restarting in 2s..."; sleep 2; done\n',
    },
    {
      os: "windows" as const,
      command: "claude --dangerously-skip-permissions",
      text: 'set "PATH=%__TALVEN_PATH%" & cls & claude --dangerously-skip-permissions\r\n',
    },
  ])("on $os", ({ os, command, text }) => {
    expect(agentStartInput(os, command)).toBe(text);
  });

  it("warns only about Gemini on Windows, in yellow reset after the second line", () => {
    expect(slowStartNotice("windows", "gemini")).toBe(
      "\r\n\x1b[33m⚠ Gemini CLI starts very slowly on Windows (up to 60s).\r\n" +
        "  Please wait, or consider using Claude or ChatGPT instead.\x1b[0m\r\n\r\n",
    );
    expect(slowStartNotice("linux", "gemini")).toBeNull();
    expect(slowStartNotice("windows", "claude")).toBeNull();
  });
});
