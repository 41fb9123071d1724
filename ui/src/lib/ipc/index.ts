// The page-wide bridge. It is created on first use so that tests can install their own transport first.
import { IpcClient, IpcError, type EventHandler, type Transport, type Unlisten } from "./client";
import { ipcUrl, takeTokenFromLocation } from "./token";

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

function createDefaultTransport(): Transport {
  const token = takeTokenFromLocation();
  if (!token) return new MissingTokenTransport();
  return new IpcClient({ url: ipcUrl(token) });
}

export function getTransport(): Transport {
  if (!transport) transport = createDefaultTransport();
  return transport;
}

/** Replaces the bridge; used by tests and by the start-up code. */
export function setTransport(t: Transport | null): void {
  transport = t;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return getTransport().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return getTransport().listen(event, handler as EventHandler);
}
