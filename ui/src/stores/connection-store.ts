// How this page stands with the backend, for the banner and the full-window notices: the socket's
// state, and whether the user asked talven to quit (then a lost socket means it has quit, not that it
// is unreachable).
import { createStore } from "./create-store";

export type Link =
  /** First connection not made yet. */
  | "starting"
  | "open"
  /** Lost after having been open; retrying. */
  | "reconnecting"
  /** The backend answers but refuses this page's token: it was restarted. */
  | "refused"
  /** The page address carried no token. */
  | "no-token"
  /** talven quit on the user's request. */
  | "quit";

export interface ConnectionStoreState {
  link: Link;
  quitRequested: boolean;
  setLink: (link: Link) => void;
  setQuitRequested: (v: boolean) => void;
}

export const useConnectionStore = createStore<ConnectionStoreState>("connection-store", (set, get) => ({
  link: "starting",
  quitRequested: false,
  setLink: (link) => {
    // Once talven has quit on request, the lost socket is the expected end, not a fault.
    if (get().link === "quit") return;
    if (get().quitRequested && link !== "open") link = "quit";
    set({ link }, false, `link/${link}`);
  },
  setQuitRequested: (v) => set({ quitRequested: v }, false, v ? "quit/requested" : "quit/cancelled"),
}));
