// The backend opens the page as /#token=<token>. The token is taken out of the address bar at once so
// it is not copied, bookmarked or shown; it is kept in this tab's session storage so that a reload of
// the page (the crash screen offers one) still reaches the backend. Session storage is per tab and per
// origin, and the token changes with every start of the backend.

const SESSION_KEY = "talven-ipc-token";

export function takeTokenFromLocation(loc: Location = window.location, hist: History = window.history): string | null {
  const hash = loc.hash.startsWith("#") ? loc.hash.slice(1) : loc.hash;
  const params = new URLSearchParams(hash);
  const token = params.get("token");
  if (token) {
    try {
      sessionStorage.setItem(SESSION_KEY, token);
    } catch {
      // Storage may be unavailable; the token then only lives until the next reload.
    }
    params.delete("token");
    const rest = params.toString();
    hist.replaceState(hist.state, "", loc.pathname + loc.search + (rest ? `#${rest}` : ""));
    return token;
  }
  try {
    return sessionStorage.getItem(SESSION_KEY);
  } catch {
    return null;
  }
}

/** The page asks for byte streams (terminal output) as binary frames: see `IpcClient`. */
export function ipcUrl(token: string, loc: Location = window.location): string {
  const override = import.meta.env.VITE_TALVEN_BACKEND as string | undefined;
  const host = override && import.meta.env.DEV ? override : loc.host;
  const scheme = loc.protocol === "https:" ? "wss" : "ws";
  return `${scheme}://${host}/ipc?token=${encodeURIComponent(token)}&binary=1`;
}

/** The HTTP address of the command endpoint, used to ask a backend whether it still takes the token. */
export function probeUrl(loc: Location = window.location): string {
  const override = import.meta.env.VITE_TALVEN_BACKEND as string | undefined;
  const host = override && import.meta.env.DEV ? override : loc.host;
  return `${loc.protocol === "https:" ? "https" : "http"}://${host}/ipc`;
}
