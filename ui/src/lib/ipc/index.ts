// The page-wide bridge. It is created on first use so that tests can install their own transport first.
import i18n from "@/i18n";
import { useConnectionStore, type Link } from "@/stores/connection-store";
import { IpcClient, IpcError, type ConnectionState, type EventHandler, type ProbeResult, type Transport, type Unlisten } from "./client";
import { ipcUrl, probeUrl, takeTokenFromLocation } from "./token";

export { IpcError } from "./client";
export type { EventHandler, Transport, Unlisten } from "./client";

let transport: Transport | null = null;

class MissingTokenTransport implements Transport {
  invoke(cmd: string): Promise<unknown> {
    return Promise.reject(new IpcError(`No backend token in the page address (command \`${cmd}\`)`));
  }
  listen(): Unlisten {
    return () => {};
  }
}

/**
 * Whether a failed connection met a backend that refuses the token. A POST to /ipc without a body
 * runs nothing: the token is checked on the request head (401 when wrong), and a right token only
 * gets the complaint about the missing JSON body.
 */
async function probeBackend(url: string, token: string): Promise<ProbeResult> {
  try {
    const res = await fetch(url, { method: "POST", headers: { Authorization: `Bearer ${token}` }, cache: "no-store" });
    return res.status === 401 ? "refused" : "reachable";
  } catch {
    return "unreachable";
  }
}

export function linkOf(state: ConnectionState, hasConnected: boolean): Link {
  switch (state) {
    case "open":
      return "open";
    case "refused":
      return "refused";
    case "ended":
      return "quit";
    case "closed":
      return "reconnecting";
    default:
      return hasConnected ? "reconnecting" : "starting";
  }
}

function createDefaultTransport(): Transport {
  const token = takeTokenFromLocation();
  if (!token) {
    useConnectionStore.getState().setLink("no-token");
    return new MissingTokenTransport();
  }
  const client = new IpcClient({
    url: ipcUrl(token),
    probe: () => probeBackend(probeUrl(), token),
    unavailableMessage: () => i18n.t("connection.unavailable"),
  });
  client.onStateChange((s) => {
    const store = useConnectionStore.getState();
    store.setLink(linkOf(s, client.hasConnected));
    // talven quit as asked: nothing to reconnect to.
    if (useConnectionStore.getState().link === "quit" && s !== "ended") queueMicrotask(() => client.end());
  });
  return client;
}

export function getTransport(): Transport {
  if (!transport) transport = createDefaultTransport();
  return transport;
}

/** Replaces the bridge; used by tests and by the start-up code. */
export function setTransport(t: Transport | null): void {
  transport = t;
}

/** After talven quit on request: stop reconnecting for good. */
export function endTransport(): void {
  if (transport instanceof IpcClient) transport.end();
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return getTransport().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return getTransport().listen(event, handler as EventHandler);
}

/** Tells the backend that `bytes` more of the byte stream `event` have been consumed (see `IpcClient`). */
export function acknowledge(event: string, bytes: number): void {
  getTransport().acknowledge?.(event, bytes);
}
