import { beforeEach, describe, expect, it } from "vitest";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { session } from "@/test/fixtures";
import { useAuthStore } from "./auth-store";

let fake: FakeTransport;
const store = () => useAuthStore.getState();

beforeEach(() => {
  fake = installFakeTransport();
  useAuthStore.setState({ authState: null, loading: false, error: null, errorInfo: null, sessionChecked: false });
});

describe("exchangeCode", () => {
  it("stores the session and passes the code through unchanged", async () => {
    fake.ok("auth_exchange_code", session);
    const p = store().exchangeCode("abc 123");
    expect(store().loading).toBe(true);
    await p;
    expect(fake.callsOf("auth_exchange_code")[0].args).toEqual({ code: "abc 123" });
    expect(store()).toMatchObject({ authState: session, loading: false, error: null });
  });

  it.each([
    [
      "the message when the error has one",
      { type: "ExchangeFailed", message: "Server returned 400 Bad Request: code already used" },
      "Server returned 400 Bad Request: code already used",
    ],
    ["the type when it has none", { type: "TokenExpired" }, "TokenExpired"],
    ["the text of a plain rejection", "command `auth_exchange_code` is not available in this build", "command `auth_exchange_code` is not available in this build"],
  ])("on failure shows %s", async (_n, rejection, text) => {
    fake.reject("auth_exchange_code", rejection);
    await store().exchangeCode(`c-${text}`);
    expect(store()).toMatchObject({ loading: false, error: text, authState: null });
  });

  it("a failing exchange never clears a session another exchange has set", async () => {
    useAuthStore.setState({ authState: session });
    fake.reject("auth_exchange_code", { type: "NetworkError", message: "Failed to exchange code: refused" });
    await store().exchangeCode("again");
    expect(store().authState).toEqual(session);
    expect(store().error).toBe("Failed to exchange code: refused");
  });
});

describe("exchangeCode with one link delivered several times", () => {
  it("exchanges a given code once, and a new code again", async () => {
    fake.ok("auth_exchange_code", session);
    // One handed-over link reaches a window page four times, mostly at once.
    await Promise.all([1, 2, 3, 4].map(() => store().exchangeCode("once-only")));
    await store().exchangeCode("once-only");
    expect(fake.callsOf("auth_exchange_code").map((c) => c.args)).toEqual([{ code: "once-only" }]);
    expect(store()).toMatchObject({ authState: session, loading: false, error: null });
    await store().exchangeCode("a-later-sign-in");
    expect(fake.callsOf("auth_exchange_code")).toHaveLength(2);
  });
});

describe("session", () => {
  it("loads the stored session or null", async () => {
    fake.ok("auth_get_session", session);
    await store().loadSession();
    expect(store().authState).toEqual(session);
    fake.ok("auth_get_session", null);
    await store().loadSession();
    expect(store()).toMatchObject({ authState: null, loading: false, error: null });
  });

  it("keeps the error's type when loading fails", async () => {
    fake.reject("auth_get_session", { type: "IoError", message: "Failed to parse auth file: x" });
    await store().loadSession();
    expect(store()).toMatchObject({ loading: false, error: "IoError" });
  });

  it("signIn reports the error's type and leaves the session alone", async () => {
    fake.reject("auth_sign_in", { type: "IoError", message: "Failed to open browser: none" });
    await store().signIn();
    expect(store().error).toBe("IoError");
    expect(store().loading).toBe(false);
  });

  it("signOut clears the session only when the backend succeeds", async () => {
    useAuthStore.setState({ authState: session, error: "old" });
    fake.reject("auth_sign_out", { type: "IoError", message: "Failed to delete auth file: busy" });
    await store().signOut();
    expect(store().authState).toEqual(session);
    fake.ok("auth_sign_out", null);
    await store().signOut();
    expect(store()).toMatchObject({ authState: null, error: null });
  });
});
