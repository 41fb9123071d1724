import { osApi } from "./ipc/plugins";

/** The operating system's locale from the shell; a browser without the shell gives its own. */
export async function systemLocale(): Promise<string | null> {
  try {
    return await osApi.locale();
  } catch (e) {
    if (e instanceof Error) throw e;
    return typeof navigator !== "undefined" ? navigator.language || null : null;
  }
}
