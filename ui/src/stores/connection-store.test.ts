import { beforeEach, describe, expect, it } from "vitest";
import { linkOf } from "@/lib/ipc";
import { useConnectionStore } from "./connection-store";

beforeEach(() => useConnectionStore.setState({ link: "starting", quitRequested: false }));

describe("what the page shows for the socket's state", () => {
  it.each([
    ["connecting", false, "starting"],
    ["closed", false, "reconnecting"],
    ["open", false, "open"],
    ["closed", true, "reconnecting"],
    ["connecting", true, "reconnecting"],
    ["refused", true, "refused"],
    ["ended", true, "quit"],
  ] as const)("%s (connected before: %s) is %s", (state, before, link) => expect(linkOf(state, before)).toBe(link));

  it("after a requested quit, the lost socket means talven has quit, for good", () => {
    const store = useConnectionStore.getState();
    store.setLink("open");
    store.setQuitRequested(true);
    store.setLink("reconnecting");
    expect(useConnectionStore.getState().link).toBe("quit");
    store.setLink("open");
    expect(useConnectionStore.getState().link).toBe("quit");
  });

  it("a quit that was cancelled leaves a lost socket a reconnect", () => {
    const store = useConnectionStore.getState();
    store.setQuitRequested(true);
    store.setQuitRequested(false);
    store.setLink("reconnecting");
    expect(useConnectionStore.getState().link).toBe("reconnecting");
  });
});
