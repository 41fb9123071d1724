import { commands, errorMessage, errorType } from "@/lib/commands";
import { logger } from "@/lib/logger";
import type { AuthState } from "@/lib/types";
import { createStore } from "./create-store";

/** Where the current error came from and what kind it is, so screens can say it in plain words. */
export interface AuthErrorInfo {
  action: "loadSession" | "signIn" | "exchangeCode";
  /** The typed error's `type`, "text" for a plain-text rejection, "page" for a page-side failure. */
  kind: string;
}

export interface AuthStoreState {
  authState: AuthState | null;
  loading: boolean;
  error: string | null;
  errorInfo: AuthErrorInfo | null;
  /** True once the first `loadSession` has finished, whatever its outcome. */
  sessionChecked: boolean;
  loadSession: () => Promise<void>;
  /** Resolves true when the browser was asked to open the sign-in page. */
  signIn: () => Promise<boolean>;
  signOut: () => Promise<void>;
  exchangeCode: (code: string) => Promise<void>;
}

// The sign-in codes this page has exchanged or is exchanging. One deep link reaches the page several
// times (see docs/ipc.md, "Deep links"), and a code is good for one exchange: the later deliveries must not
// spend a second request on it, nor replace the first one's outcome with their "already used" failure.
// A code whose exchange failed leaves the set, so the user can still try it again by hand.
const exchangedCodes = new Set<string>();

function pageErrorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function kindOf(error: unknown): string {
  return typeof error === "string" ? "text" : ((error as { type?: string })?.type ?? "text");
}

export const useAuthStore = createStore<AuthStoreState>("auth-store", (set) => ({
  authState: null,
  loading: false,
  error: null,
  errorInfo: null,
  sessionChecked: false,

  loadSession: async () => {
    set({ loading: true, error: null, errorInfo: null }, false, "loadSession/start");
    try {
      const r = await commands.authGetSession();
      if (r.status === "ok") set({ authState: r.data ?? null, loading: false, sessionChecked: true }, false, "loadSession/success");
      else
        set(
          { loading: false, sessionChecked: true, error: errorType(r.error), errorInfo: { action: "loadSession", kind: kindOf(r.error) } },
          false,
          "loadSession/failure",
        );
    } catch (e) {
      logger.error("loadSession failed", { error: pageErrorText(e) });
      set(
        { loading: false, sessionChecked: true, error: pageErrorText(e), errorInfo: { action: "loadSession", kind: "page" } },
        false,
        "loadSession/failure",
      );
    }
  },

  signIn: async () => {
    set({ error: null, errorInfo: null }, false, "signIn/start");
    try {
      const r = await commands.authSignIn();
      if (r.status === "ok") return true;
      console.warn("[auth] opening the sign-in page failed:", r.error);
      set({ error: errorType(r.error), errorInfo: { action: "signIn", kind: kindOf(r.error) } }, false, "signIn/failure");
    } catch (e) {
      set({ error: pageErrorText(e), errorInfo: { action: "signIn", kind: "page" } }, false, "signIn/failure");
    }
    return false;
  },

  signOut: async () => {
    try {
      const r = await commands.authSignOut();
      if (r.status === "ok") set({ authState: null, error: null, errorInfo: null }, false, "signOut/success");
    } catch (e) {
      logger.error("signOut failed", { error: pageErrorText(e) });
    }
  },

  exchangeCode: async (code) => {
    if (exchangedCodes.has(code)) return;
    exchangedCodes.add(code);
    set({ loading: true, error: null, errorInfo: null }, false, "exchangeCode/start");
    try {
      const r = await commands.authExchangeCode(code);
      if (r.status === "ok") set({ authState: r.data, loading: false }, false, "exchangeCode/success");
      else {
        // The service's own words (status, body) are for the log; the screen says it plainly.
        console.warn("[auth] code exchange failed:", r.error);
        exchangedCodes.delete(code);
        set(
          {
            loading: false,
            error: errorMessage(r.error) ?? errorType(r.error),
            errorInfo: { action: "exchangeCode", kind: kindOf(r.error) },
          },
          false,
          "exchangeCode/failure",
        );
      }
    } catch (e) {
      exchangedCodes.delete(code);
      console.warn("[auth] code exchange failed:", pageErrorText(e));
      set({ loading: false, error: pageErrorText(e), errorInfo: { action: "exchangeCode", kind: "page" } }, false, "exchangeCode/failure");
    }
  },
}));
