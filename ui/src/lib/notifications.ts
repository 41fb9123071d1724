// The notifier: a toast, or a native notification that falls back to a toast when it cannot be sent.
import { toast } from "sonner";
import { commands } from "./commands";
import { logger } from "./logger";

export type NotificationKind = "success" | "error" | "warning" | "info";

export interface NotifyOptions {
  type?: NotificationKind;
  native?: boolean;
  duration?: number;
}

function showToast(kind: NotificationKind, text: string, duration?: number) {
  const opts = duration === undefined ? undefined : { duration };
  toast[kind](text, opts);
}

export async function notify(title: string, message?: string, options: NotifyOptions = {}): Promise<void> {
  const kind = options.type ?? "info";
  const text = message ? `${title}: ${message}` : title;
  if (!options.native) {
    showToast(kind, text, options.duration);
    return;
  }
  try {
    const r = await commands.sendNativeNotification(title, message ?? null);
    if (r.status === "ok") return;
    logger.warn("Native notification failed", { error: r.error });
  } catch (e) {
    logger.warn("Native notification failed", { error: String(e) });
  }
  showToast("error", text, options.duration);
}

export const notifications = {
  success: (title: string, message?: string, o: Omit<NotifyOptions, "type"> = {}) =>
    notify(title, message, { ...o, type: "success" }),
  error: (title: string, message?: string, o: Omit<NotifyOptions, "type"> = {}) =>
    notify(title, message, { ...o, type: "error" }),
  warning: (title: string, message?: string, o: Omit<NotifyOptions, "type"> = {}) =>
    notify(title, message, { ...o, type: "warning" }),
  info: (title: string, message?: string, o: Omit<NotifyOptions, "type"> = {}) =>
    notify(title, message, { ...o, type: "info" }),
};
