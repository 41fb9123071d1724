// The start-up sequence of the app root. Every step starts at once; none waits for another, and a
// failure of a background step is only logged.
import i18n from "@/i18n";
import { chooseStartupLanguage, switchLanguage } from "@/i18n/language";
import { useAuthStore } from "@/stores/auth-store";
import { useDeployStore } from "@/stores/deploy-store";
import { useUiStore } from "@/stores/ui-store";
import { APP_DISPLAY_NAME, APP_VERSION, TECH_STACK_LINE } from "./app-info";
import { registerCommands } from "./command-registry";
import { commands } from "./commands";
import { codeFromDeepLink } from "./deep-link";
import { defaultCommands } from "./default-commands";
import { listen, type Unlisten } from "./ipc";
import { dialogApi, menuApi, windowApi } from "./ipc/plugins";
import { logger } from "./logger";
import { installAppMenu, setMenuEventHandler } from "./menu";
import { cleanupOldRecoveryFiles } from "./recovery";
import { systemLocale } from "./system-locale";
import { AUTO_UPDATE_DELAY_MS, autoCheckForUpdates, manualCheckForUpdates } from "./updater";

function errText(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === "string" ? e : JSON.stringify(e);
}

async function checkSetup(onSetupState: (done: boolean) => void) {
  let done = false;
  try {
    const r = await commands.checkSetup();
    done = r.status === "ok" && r.data === true;
  } catch (e) {
    logger.error("check_setup failed", { error: errText(e) });
  }
  onSetupState(done);
  if (!done) return;
  try {
    const u = await commands.updateTools();
    if (u.status === "error") logger.warn("update_tools failed", { error: u.error });
  } catch (e) {
    logger.warn("update_tools failed", { error: errText(e) });
  }
}

async function sweepOrphans() {
  try {
    const r = await commands.cleanupOrphanProjects();
    if (r.status === "error") logger.warn("cleanup_orphan_projects failed", { error: r.error });
    else if (r.data.length > 0) logger.info("Removed orphan project folders", { removed: r.data });
  } catch (e) {
    logger.warn("cleanup_orphan_projects failed", { error: errText(e) });
  }
}

function subscribeDeepLinks(): Unlisten[] {
  const handle = (url: unknown) => {
    const code = codeFromDeepLink(url);
    if (code) void useAuthStore.getState().exchangeCode(code);
  };
  return [
    listen<string>("deep-link-received", handle),
    listen<string[]>("deep-link://new-url", (urls) => {
      if (Array.isArray(urls)) urls.forEach(handle);
    }),
  ];
}

async function rebuildMenu() {
  try {
    await installAppMenu(i18n.t.bind(i18n));
  } catch (e) {
    logger.warn("Building the application menu failed", { error: errText(e) });
  }
}

export function handleMenuEvent(id: string): void {
  const ui = useUiStore.getState();
  switch (id) {
    case "about":
      void dialogApi
        .message(`${APP_DISPLAY_NAME}\n\nVersion: ${APP_VERSION}\n\n${TECH_STACK_LINE}`, { title: APP_DISPLAY_NAME })
        .catch((e) => logger.warn("About dialog failed", { error: errText(e) }));
      break;
    case "check-updates":
      void manualCheckForUpdates();
      break;
    case "preferences":
      ui.setPreferencesOpen(true);
      break;
    case "toggle-left-sidebar":
      ui.toggleLeftSidebar();
      break;
    case "toggle-right-sidebar":
      ui.toggleRightSidebar();
      break;
    case "quit":
      void windowApi.close().catch((e) => logger.warn("Closing the window failed", { error: errText(e) }));
      break;
  }
}

async function initialise(): Promise<void> {
  try {
    registerCommands(defaultCommands);
    let saved: string | null = null;
    try {
      const prefs = await commands.loadPreferences();
      saved = prefs.status === "ok" ? (prefs.data.language ?? null) : null;
    } catch (e) {
      logger.warn("load_preferences failed", { error: errText(e) });
    }
    const language = await chooseStartupLanguage(saved, systemLocale);
    await switchLanguage(language);
  } catch (e) {
    logger.error("Initialisation failed", { error: errText(e) });
  }
  await rebuildMenu();
}

async function sweepRecovery() {
  try {
    const removed = await cleanupOldRecoveryFiles();
    logger.info("Old recovery files removed", { removed });
  } catch (e) {
    logger.warn("Recovery sweep failed", { error: errText(e) });
  }
}

export interface StartupHooks {
  onSetupState: (done: boolean) => void;
}

/** Starts everything the app root needs for the whole run; returns what undoes the subscriptions. */
export function startApp(hooks: StartupHooks): () => void {
  const unlisten: Unlisten[] = [];
  void checkSetup(hooks.onSetupState);
  void sweepOrphans();
  void useAuthStore.getState().loadSession();
  unlisten.push(...subscribeDeepLinks());
  // Deploy events are followed for the whole run, so a deploy's end is announced on any screen.
  unlisten.push(useDeployStore.getState().initListeners());
  unlisten.push(menuApi.onMenuEvent((p) => p && typeof p.id === "string" && handleMenuEvent(p.id)));
  setMenuEventHandler(handleMenuEvent);
  const onLanguageChanged = () => void rebuildMenu();
  void initialise().then(() => i18n.on("languageChanged", onLanguageChanged));
  void sweepRecovery();
  const updateTimer = setTimeout(() => void autoCheckForUpdates(), AUTO_UPDATE_DELAY_MS);
  return () => {
    clearTimeout(updateTimer);
    i18n.off("languageChanged", onLanguageChanged);
    unlisten.forEach((u) => u());
    setMenuEventHandler(null);
  };
}
