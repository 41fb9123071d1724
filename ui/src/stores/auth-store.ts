import { commands, errorMessage, errorType } from "@/lib/commands";
import { logger } from "@/lib/logger";
import type { AuthState } from "@/lib/types";
import { createStore } from "./create-store";

export interface AuthStoreState {
  authState: AuthState | null;
  loading: boolean;
  error: string | null;
  loadSession: () => Promise<void>;
  signIn: () => Promise<void>;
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

export const useAuthStore = createStore<AuthStoreState>("auth-store", (set) => ({
  authState: null,
  loading: false,
  error: null,

  loadSession: async () => {
    set({ loading: true, error: null }, false, "loadSession/start");
    try {
      const r = await commands.authGetSession();
      if (r.status === "ok") set({ authState: r.data ?? null, loading: false }, false, "loadSession/success");
      else set({ loading: false, error: errorType(r.error) }, false, "loadSession/failure");
    } catch (e) {
      logger.error("loadSession failed", { error: pageErrorText(e) });
      set({ loading: false, error: pageErrorText(e) }, false, "loadSession/failure");
    }
  },

  signIn: async () => {
    set({ error: null }, false, "signIn/start");
    try {
      const r = await commands.authSignIn();
      if (r.status === "error") set({ error: errorType(r.error) }, false, "signIn/failure");
    } catch (e) {
      set({ error: pageErrorText(e) }, false, "signIn/failure");
    }
  },

  signOut: async () => {
    try {
      const r = await commands.authSignOut();
      if (r.status === "ok") set({ authState: null, error: null }, false, "signOut/success");
    } catch (e) {
      logger.error("signOut failed", { error: pageErrorText(e) });
    }
  },

  exchangeCode: async (code) => {
    if (exchangedCodes.has(code)) return;
    exchangedCodes.add(code);
    set({ loading: true, error: null }, false, "exchangeCode/start");
    try {
      const r = await commands.authExchangeCode(code);
      if (r.status === "ok") set({ authState: r.data, loading: false }, false, "exchangeCode/success");
      else {
        exchangedCodes.delete(code);
        set(
          { loading: false, error: errorMessage(r.error) ?? errorType(r.error) },
          false,
          "exchangeCode/failure",
        );
      }
    } catch (e) {
      exchangedCodes.delete(code);
      set({ loading: false, error: pageErrorText(e) }, false, "exchangeCode/failure");
    }
  },
}));
