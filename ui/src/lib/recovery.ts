// Emergency recovery files: wrappers that turn the backend's RecoveryError into one line of text.
import { commands } from "./commands";
import { logger } from "./logger";
import type { CommandError } from "./types";

export function recoveryErrorText(error: CommandError): string {
  if (typeof error === "string") return error;
  switch (error.type) {
    case "FileNotFound":
      return "File not found";
    case "ValidationError":
      return `Validation error: ${error.message ?? ""}`;
    case "DataTooLarge":
      return `Data too large (max ${error.max_bytes} bytes)`;
    case "IoError":
      return `IO error: ${error.message ?? ""}`;
    case "ParseError":
      return `Parse error: ${error.message ?? ""}`;
    default:
      return error.message ?? error.type;
  }
}

export async function saveEmergencyData(filename: string, data: unknown, silent = false): Promise<void> {
  const r = await commands.saveEmergencyData(filename, data);
  if (r.status === "error") throw new Error(recoveryErrorText(r.error));
  if (!silent) logger.info("Emergency data saved", { filename });
}

export async function cleanupOldRecoveryFiles(): Promise<number> {
  const r = await commands.cleanupOldRecoveryFiles();
  if (r.status === "error") throw new Error(recoveryErrorText(r.error));
  return r.data;
}
