import i18n from "@/i18n";
import { useUiStore } from "@/stores/ui-store";
import type { AppCommand, CommandContext } from "./command-registry";
import { windowApi } from "./ipc/plugins";
import { notifications } from "./notifications";

function rejectionText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** Runs a window facility; on failure shows the given catalogue text as an error toast. */
async function windowAction(ctx: CommandContext, run: () => Promise<unknown>, failureKey: string) {
  try {
    await run();
  } catch (e) {
    ctx.showToast(i18n.t(failureKey, { message: rejectionText(e) }), "error");
  }
}

const ui = () => useUiStore.getState();

export const defaultCommands: AppCommand[] = [
  {
    id: "show-left-sidebar",
    labelKey: "commands.showLeftSidebar.label",
    descriptionKey: "commands.showLeftSidebar.description",
    group: "navigation",
    execute: () => ui().setLeftSidebarVisible(true),
    isAvailable: () => !ui().leftSidebarVisible,
  },
  {
    id: "hide-left-sidebar",
    labelKey: "commands.hideLeftSidebar.label",
    descriptionKey: "commands.hideLeftSidebar.description",
    group: "navigation",
    execute: () => ui().setLeftSidebarVisible(false),
    isAvailable: () => ui().leftSidebarVisible,
  },
  {
    id: "show-right-sidebar",
    labelKey: "commands.showRightSidebar.label",
    descriptionKey: "commands.showRightSidebar.description",
    group: "navigation",
    execute: () => ui().setRightSidebarVisible(true),
    isAvailable: () => !ui().rightSidebarVisible,
  },
  {
    id: "hide-right-sidebar",
    labelKey: "commands.hideRightSidebar.label",
    descriptionKey: "commands.hideRightSidebar.description",
    group: "navigation",
    execute: () => ui().setRightSidebarVisible(false),
    isAvailable: () => ui().rightSidebarVisible,
  },
  {
    id: "open-preferences",
    labelKey: "commands.openPreferences.label",
    descriptionKey: "commands.openPreferences.description",
    group: "settings",
    execute: (ctx) => ctx.openPreferences(),
  },
  {
    id: "window-close",
    labelKey: "commands.windowClose.label",
    descriptionKey: "commands.windowClose.description",
    execute: (ctx) => windowAction(ctx, windowApi.close, "toast.error.windowCloseFailed"),
  },
  {
    id: "window-minimize",
    labelKey: "commands.windowMinimize.label",
    descriptionKey: "commands.windowMinimize.description",
    execute: (ctx) => windowAction(ctx, windowApi.minimize, "toast.error.windowMinimizeFailed"),
  },
  {
    id: "window-toggle-maximize",
    labelKey: "commands.windowToggleMaximize.label",
    descriptionKey: "commands.windowToggleMaximize.description",
    execute: (ctx) => windowAction(ctx, windowApi.toggleMaximize, "toast.error.windowMaximizeFailed"),
  },
  {
    id: "window-fullscreen",
    labelKey: "commands.windowFullscreen.label",
    descriptionKey: "commands.windowFullscreen.description",
    execute: (ctx) => windowAction(ctx, () => windowApi.setFullscreen(true), "toast.error.fullscreenEnterFailed"),
  },
  {
    id: "window-exit-fullscreen",
    labelKey: "commands.windowExitFullscreen.label",
    descriptionKey: "commands.windowExitFullscreen.description",
    execute: (ctx) => windowAction(ctx, () => windowApi.setFullscreen(false), "toast.error.fullscreenExitFailed"),
  },
  {
    id: "notification.test-toast",
    labelKey: "commands.testToast.label",
    descriptionKey: "commands.testToast.description",
    group: "debug",
    execute: () => void notifications.success("Test Toast", "This is a test notification"),
  },
];
