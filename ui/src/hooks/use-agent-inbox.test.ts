import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAgentInboxStore } from "@/stores/agent-inbox-store";
import { useAgentInbox } from "./use-agent-inbox";

beforeEach(() => useAgentInboxStore.setState({ pending: null }));

describe("useAgentInbox", () => {
  it("delivers a waiting report once the agent is ready, and later ones as they come, each once", () => {
    useAgentInboxStore.getState().post("p1", "first");
    const deliver = vi.fn();
    const { rerender } = renderHook(({ ready }) => useAgentInbox("p1", ready, deliver), { initialProps: { ready: false } });
    expect(deliver).not.toHaveBeenCalled();
    rerender({ ready: true });
    expect(deliver.mock.calls).toEqual([["first"]]);
    act(() => useAgentInboxStore.getState().post("p2", "for another project"));
    act(() => useAgentInboxStore.getState().post("p1", "second"));
    rerender({ ready: true });
    expect(deliver.mock.calls).toEqual([["first"], ["second"]]);
    expect(useAgentInboxStore.getState().pending).toBeNull();
  });
});
