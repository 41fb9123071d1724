import { beforeEach, describe, expect, it } from "vitest";
import { ipcUrl, takeTokenFromLocation } from "./token";

describe("the page token", () => {
  beforeEach(() => {
    sessionStorage.clear();
    window.history.replaceState(null, "", "/");
  });

  it("is taken from the fragment, removed from the address bar and kept for a reload", () => {
    window.history.replaceState(null, "", "/index.html?x=1#token=0123abcd");
    expect(takeTokenFromLocation()).toBe("0123abcd");
    expect(window.location.hash).toBe("");
    expect(window.location.href).not.toContain("0123abcd");
    expect(window.location.pathname + window.location.search).toBe("/index.html?x=1");
    // After a reload the address no longer holds it.
    expect(takeTokenFromLocation()).toBe("0123abcd");
  });

  it("keeps other fragment parameters and prefers a new token over a stored one", () => {
    sessionStorage.setItem("talven-ipc-token", "old");
    window.history.replaceState(null, "", "/#token=new&tab=2");
    expect(takeTokenFromLocation()).toBe("new");
    expect(window.location.hash).toBe("#tab=2");
  });

  it("is null when the page was opened without one", () => {
    expect(takeTokenFromLocation()).toBeNull();
  });

  it("goes to the WebSocket of the page's own origin, encoded", () => {
    expect(ipcUrl("a b")).toBe(`ws://${window.location.host}/ipc?token=a%20b&binary=1`);
  });
});
