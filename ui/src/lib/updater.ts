// Update checks: silently 5 s after start (only a found update is shown), and on demand from the menu.
import { dialogApi, processApi, updaterApi } from "./ipc/plugins";
import { logger } from "./logger";
import { notifications } from "./notifications";

export const AUTO_UPDATE_DELAY_MS = 5000;

function text(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  return JSON.stringify(e);
}

export async function autoCheckForUpdates(): Promise<void> {
  let update;
  try {
    update = await updaterApi.check();
  } catch (e) {
    logger.info("Update check failed", { error: text(e) });
    return;
  }
  if (!update) return;
  const install = await dialogApi.confirm(
    `Update available: ${update.version}\n\nWould you like to install this update now?`,
  );
  if (!install) return;
  try {
    await updaterApi.downloadAndInstall();
  } catch (e) {
    await dialogApi.message(
      `Update failed: There was a problem with the automatic download.\n\n${text(e)}`,
      { kind: "error" },
    );
    return;
  }
  const restart = await dialogApi.confirm(
    "Update completed successfully!\n\nWould you like to restart the app now to use the new version?",
  );
  if (restart) await processApi.restart();
}

export async function manualCheckForUpdates(): Promise<void> {
  try {
    const update = await updaterApi.check();
    if (update) await notifications.info("Update Available", `Version ${update.version} is available`);
    else await notifications.success("Up to Date", "You are running the latest version");
  } catch (e) {
    logger.warn("Manual update check failed", { error: text(e) });
    await notifications.error("Update Check Failed", "Could not check for updates");
  }
}
