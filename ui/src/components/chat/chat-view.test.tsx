import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/lib/query-client";
import type { Project } from "@/lib/types";
import { useChatStore } from "@/stores/chat-store";
import { installFakeTransport, type FakeTransport } from "@/test/fake-transport";
import { ChatView } from "./chat-view";

const project: Project = {
  id: "0f8e2a4c-3b1d-4e5f-9a7b-6c5d4e3f2a1b",
  name: "Hello",
  slug: "hello",
  path: "/projects/hello",
  port: 3001,
  template: "claude",
  go_server_pid: null,
  created_at: "2026-01-01T00:00:00Z",
};

let fake: FakeTransport;
const EVENTS = ["chat-event-", "chat-done-", "chat-error-"];

function mount(preferences: Record<string, unknown> = { theme: "light", language: null }) {
  fake.ok("load_preferences", preferences);
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <ChatView project={project} />
    </QueryClientProvider>,
  );
}

const box = () => screen.getByPlaceholderText("Send a message...");
const sessionId = () => useChatStore.getState().activeSessionId!;
const assistantLine = (content: unknown[]) => ({ line: JSON.stringify({ type: "assistant", message: { content } }) });

async function type(text: string, key: { shiftKey?: boolean } = {}) {
  fireEvent.change(box(), { target: { value: text } });
  fireEvent.keyDown(box(), { key: "Enter", ...key });
}

beforeEach(() => {
  fake = installFakeTransport();
  useChatStore.setState({ sessions: {}, activeSessionId: null, isStreaming: false, currentBlocks: [], currentError: null, turnCommitted: false });
});

describe("sending and aborting", () => {
  it("subscribes before sending, marks only the first turn, and ends the turn on chat-done", async () => {
    const seen: number[] = [];
    fake.on("send_chat_message", (args) => {
      seen.push(EVENTS.reduce((n, e) => n + fake.listenerCount(e + String(args.sessionId)), 0));
      return null;
    });
    mount();
    await type("first");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(1));
    // Enter does not send while a turn streams.
    await type("ignored");
    expect(fake.callsOf("send_chat_message")).toHaveLength(1);
    const id = sessionId();
    act(() => {
      // The page's bridge delivers a line as its bytes; JSON clients as text. Both are read.
      fake.emit(`chat-event-${id}`, { line: new TextEncoder().encode(assistantLine([{ type: "text", text: "Hello **there**" }]).line) });
      fake.emit(`chat-event-${id}`, { line: JSON.stringify({ type: "result", result: "x", total_cost_usd: 0.0042, usage: { input_tokens: 12, output_tokens: 34 } }) });
      fake.emit(`chat-done-${id}`, { exit_code: 0 });
    });
    expect(await screen.findByText("there")).toBeInTheDocument();
    expect(screen.getByText("$0.0042 · 12 in · 34 out")).toBeInTheDocument();
    expect(screen.getByText("Session: $0.0042")).toBeInTheDocument();
    for (const e of EVENTS) expect(fake.listenerCount(e + id)).toBe(0);

    await type("second");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(2));
    expect(seen).toEqual([3, 3]);
    expect(fake.callsOf("send_chat_message").map((c) => [c.args.message, c.args.isFirstTurn, c.args.projectId, c.args.workingDir])).toEqual([
      ["first", true, project.id, project.path],
      ["second", false, project.id, project.path],
    ]);
  });

  it("Shift+Enter breaks the line instead of sending; Escape aborts a running turn and commits nothing", async () => {
    fake.ok("send_chat_message", null).ok("abort_chat", null);
    mount();
    fireEvent.change(box(), { target: { value: "line one" } });
    fireEvent.keyDown(box(), { key: "Enter", shiftKey: true });
    expect(fake.callsOf("send_chat_message")).toHaveLength(0);
    await type("go");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(1));
    const id = sessionId();
    act(() => fake.emit(`chat-event-${id}`, assistantLine([{ type: "text", text: "partial" }])));
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(fake.callsOf("abort_chat")[0].args).toEqual({ sessionId: id });
    expect(useChatStore.getState().isStreaming).toBe(false);
    for (const e of EVENTS) expect(fake.listenerCount(e + id)).toBe(0);
    expect(useChatStore.getState().sessions[id].messages.map((m) => m.role)).toEqual(["user"]);
    expect(screen.queryByText("partial")).toBeNull();
  });

  it("keeps a message that failed to send, says what failed, and starts the conversation with the next one", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.reject("send_chat_message", { type: "NotInstalled", message: "Failed to spawn claude: No such file or directory" });
    mount();
    await type("hello?");
    expect(await screen.findByText(/Not sent: Claude Code could not be started \(Failed to spawn claude/)).toBeInTheDocument();
    expect(screen.getByText("hello?")).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith("[chat error]", expect.stringContaining("Failed to spawn claude"));
    expect(useChatStore.getState().isStreaming).toBe(false);
    for (const e of EVENTS) expect(fake.listenerCount(e + sessionId())).toBe(0);
    fake.ok("send_chat_message", null);
    await type("again");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(2));
    expect(fake.callsOf("send_chat_message")[1].args.isFirstTurn).toBe(true);
  });

  it("refuses to send once the session has reached its budget, naming the budget and how to raise it", async () => {
    fake.ok("send_chat_message", null);
    mount({ theme: "light", language: null, chat_session_budget_usd: 0.5 });
    await screen.findByText("Budget $0.50");
    await type("costly");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(1));
    act(() => {
      fake.emit(`chat-event-${sessionId()}`, { line: JSON.stringify({ type: "result", result: "done", total_cost_usd: 0.5 }) });
      fake.emit(`chat-done-${sessionId()}`, { exit_code: 0 });
    });
    await type("one more");
    expect(await screen.findByRole("alert")).toHaveTextContent(/reached its budget of \$0\.50.*Preferences → General/);
    expect(fake.callsOf("send_chat_message")).toHaveLength(1);
  });
});

describe("sessions", () => {
  it("starts empty on every visit, and the history menu reopens an earlier chat that then resumes", async () => {
    const earlier = "7d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const at = "2026-12-15T10:00:00Z";
    fake
      .ok("send_chat_message", null)
      .ok("list_chat_sessions", [{ id: earlier, title: "Make it blue", working_dir: project.path, created_at: at, last_used_at: at, total_cost_usd: 0.2 }])
      .ok("load_chat_session", {
        session: { id: earlier, title: "Make it blue", working_dir: project.path, created_at: at, last_used_at: at, total_cost_usd: 0.2 },
        entries: [
          { kind: "user", text: "Make it blue", at },
          { kind: "line", line: JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text: "It is blue now." }] } }), at },
          { kind: "line", line: JSON.stringify({ type: "result", result: "", total_cost_usd: 0.2 }), at },
          { kind: "done", exit_code: 0, aborted: false, at },
        ],
      });
    const first = mount();
    await type("hello");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(1));
    act(() => fake.emit(`chat-done-${sessionId()}`, { exit_code: 0 }));
    first.unmount();
    mount();
    expect(screen.getByText("Send a message to start chatting")).toBeInTheDocument();

    const menu = screen.getByRole("button", { name: "Chat history" });
    expect(menu).toHaveAttribute("title", "Chat history");
    fireEvent.pointerDown(menu, { button: 0, pointerType: "mouse" });
    fireEvent.click(await screen.findByRole("menuitem", { name: /Make it blue/ }));
    expect(await screen.findByText("It is blue now.")).toBeInTheDocument();
    expect(screen.getByText("Session: $0.20")).toBeInTheDocument();
    expect(fake.callsOf("load_chat_session")[0].args).toEqual({ projectId: project.id, sessionId: earlier });

    await type("and bigger");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(2));
    expect(fake.callsOf("send_chat_message")[1].args).toMatchObject({ sessionId: earlier, isFirstTurn: false });
  });
});

describe("rendering agent text", () => {
  async function reply(markdown: string) {
    fake.ok("send_chat_message", null);
    const view = mount();
    await type("show me");
    await waitFor(() => expect(fake.callsOf("send_chat_message")).toHaveLength(1));
    act(() => {
      fake.emit(`chat-event-${sessionId()}`, assistantLine([{ type: "text", text: markdown }]));
      fake.emit(`chat-event-${sessionId()}`, { line: '{"type":"result","result":""}' });
      fake.emit(`chat-done-${sessionId()}`, { exit_code: 0 });
    });
    await screen.findByText("end");
    // Blocks beyond a render pass's parse budget are parsed in the next frames.
    await waitFor(() => expect(view.container.querySelector('[data-slot="markdown-pending"]')).toBeNull(), { timeout: 20000 });
    return view.container;
  }

  it("highlights a go block, leaves an unlisted language plain, and copies a block exactly", async () => {
    const code = 'package main\n\nfunc main() {\n\tprintln("hi")\n}';
    fake.ok("plugin:clipboard|write_text", null);
    const c = await reply("```go\n" + code + "\n```\n\n```brainfuck\n+[-->-[>>+>-----<<]<--<---]>-.\n```\n\nend");
    const [go, plain] = [...c.querySelectorAll("pre code")];
    expect(go.classList.contains("hljs")).toBe(true);
    expect(go.querySelector(".hljs-keyword")).not.toBeNull();
    expect(plain.querySelector("[class*='hljs-']")).toBeNull();
    expect(plain.textContent).toBe("+[-->-[>>+>-----<<]<--<---]>-.\n");
    fireEvent.click(screen.getAllByRole("button", { name: "Copy code" })[0]);
    await screen.findByRole("button", { name: "Copied" });
    expect(fake.callsOf("plugin:clipboard|write_text")[0].args).toEqual({ text: code });
  });

  it("shows raw HTML as text and drops addresses of other schemes", async () => {
    const c = await reply('<img src=x onerror="alert(1)"> <b>bold?</b>\n\n[bad](javascript:alert(1)) [good](https://example.com/a) ![pic](data:image/png;base64,AAAA)\n\nend');
    expect(c.querySelector("b")).toBeNull();
    expect(c.querySelector("img[onerror]")).toBeNull();
    expect(c.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(screen.getByText("bad").closest("a")).toBeNull();
    expect(screen.getByText("good").closest("a")).toHaveAttribute("href", "https://example.com/a");
    expect(c.querySelector("img")?.getAttribute("src") ?? null).toBeNull();
  });

  it("opens links through the shell's opener, never in the page", async () => {
    fake.ok("plugin:opener|open_url", null);
    await reply("[docs](https://go.dev/doc/)\n\nend");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    screen.getByText("docs").dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await waitFor(() => expect(fake.callsOf("plugin:opener|open_url")[0]?.args).toEqual({ url: "https://go.dev/doc/" }));
  });
});
