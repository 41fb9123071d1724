// How often a streaming reply is shown: at every frame while it is short, about fifteen times a second
// once its lines are long, and never by dropping a line.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useChatStore } from "@/stores/chat-store";
import { installFakeTransport, type FakeTransport } from "@/test/fake-transport";
import { ChatController, MAX_UPDATE_GAP_MS } from "./chat-controller";

let fake: FakeTransport;
const line = (text: string) => ({ line: JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text }] } }) });
const shown = () => {
  const b = useChatStore.getState().currentBlocks[0];
  return b?.type === "text" ? b.text : null;
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  fake = installFakeTransport();
  fake.on("send_chat_message", () => null);
  useChatStore.setState({ sessions: {}, activeSessionId: null, isStreaming: false, currentBlocks: [], currentError: null, turnCommitted: false });
  useChatStore.getState().createSession("/projects/hello");
});
afterEach(() => vi.useRealTimers());

describe("updates of a streaming reply", () => {
  it("shows a short reply at every frame and a long one at most every gap, applying the lines of a pause together", async () => {
    const controller = new ChatController("p1", () => null);
    await controller.sendMessage("go");
    const id = useChatStore.getState().activeSessionId!;
    const event = `chat-event-${id}`;

    fake.emit(event, line("short"));
    await vi.advanceTimersByTimeAsync(17);
    expect(shown()).toBe("short");
    fake.emit(event, line("short, longer"));
    await vi.advanceTimersByTimeAsync(17);
    expect(shown()).toBe("short, longer");

    const long = "x".repeat(200_000);
    fake.emit(event, line(long));
    await vi.advanceTimersByTimeAsync(MAX_UPDATE_GAP_MS + 17);
    expect(shown()).toBe(long);
    // The next long lines wait for the gap, then the newest of them is shown.
    fake.emit(event, line(`${long}a`));
    fake.emit(event, line(`${long}ab`));
    await vi.advanceTimersByTimeAsync(MAX_UPDATE_GAP_MS - 20);
    expect(shown()).toBe(long);
    await vi.advanceTimersByTimeAsync(40);
    expect(shown()).toBe(`${long}ab`);

    // The end of the turn applies what is waiting at once.
    fake.emit(event, line(`${long}abc`));
    fake.emit(event, { line: JSON.stringify({ type: "result", result: "done" }) });
    fake.emit(`chat-done-${id}`, { exit_code: 0 });
    const session = useChatStore.getState().sessions[id];
    expect(session.messages.at(-1)?.content).toBe(`${long}abc`);
    controller.dispose();
  });
});
