// The notifier, the command registry, the update checks and the menu actions.
import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useUiStore } from "@/stores/ui-store";
import { FakeTransport, flush, installFakeTransport } from "@/test/fake-transport";
import { clearCommands, executeCommand, getAllCommands, registerCommands } from "./command-registry";
import { defaultCommands } from "./default-commands";
import { notify } from "./notifications";
import { handleMenuEvent } from "./startup";
import { autoCheckForUpdates, manualCheckForUpdates } from "./updater";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }) }));

let fake: FakeTransport;
beforeEach(() => {
  fake = installFakeTransport();
  useUiStore.setState({ leftSidebarVisible: true, rightSidebarVisible: true, preferencesOpen: false });
  clearCommands();
  registerCommands(defaultCommands);
});

describe("notifier", () => {
  it("shows title and message as one toast of the kind", async () => {
    await notify("Saved", "all good", { type: "success" });
    await notify("Heads up");
    expect(toast.success).toHaveBeenCalledWith("Saved: all good", undefined);
    expect(toast.info).toHaveBeenCalledWith("Heads up", undefined);
  });

  it("sends natively and falls back to an error toast when that fails", async () => {
    fake.ok("send_native_notification", null);
    await notify("Deployed", "site is up", { native: true });
    expect(fake.callsOf("send_native_notification")[0].args).toEqual({ title: "Deployed", body: "site is up" });
    expect(toast.error).not.toHaveBeenCalled();
    fake.reject("send_native_notification", "Notification permission denied");
    await notify("Deployed", undefined, { native: true });
    expect(fake.callsOf("send_native_notification")[1].args).toEqual({ title: "Deployed", body: null });
    expect(toast.error).toHaveBeenCalledWith("Deployed", undefined);
  });
});

describe("command registry", () => {
  const ctx = { openPreferences: vi.fn(), showToast: vi.fn() };

  it("offers each sidebar entry only in the state where it does something", async () => {
    const ids = () => getAllCommands(ctx).map((c) => c.id);
    expect(ids()).toContain("hide-left-sidebar");
    expect(ids()).not.toContain("show-left-sidebar");
    expect(await executeCommand("hide-left-sidebar", ctx)).toEqual({ success: true });
    expect(useUiStore.getState().leftSidebarVisible).toBe(false);
    expect(ids()).toContain("show-left-sidebar");
    expect((await executeCommand("hide-left-sidebar", ctx)).success).toBe(false);
    expect((await executeCommand("no-such-command", ctx)).success).toBe(false);
  });

  it("turns a refused window action into the translated error toast", async () => {
    fake.reject("plugin:window|minimize", "plugin `window|minimize` needs the desktop window");
    await executeCommand("window-minimize", ctx);
    expect(ctx.showToast).toHaveBeenCalledWith("Failed to minimize window: plugin `window|minimize` needs the desktop window", "error");
    fake.ok("plugin:window|set_fullscreen", null);
    await executeCommand("window-exit-fullscreen", ctx);
    expect(fake.callsOf("plugin:window|set_fullscreen")[0].args).toEqual({ value: false });
  });

  it("opens the preferences through the context", async () => {
    await executeCommand("open-preferences", ctx);
    expect(ctx.openPreferences).toHaveBeenCalled();
  });
});

describe("update checks", () => {
  it("the automatic check only logs a failure; the manual one tells the user", async () => {
    fake.reject("plugin:updater|check", "no update endpoint is configured");
    await autoCheckForUpdates();
    expect(toast.error).not.toHaveBeenCalled();
    await manualCheckForUpdates();
    expect(toast.error).toHaveBeenCalledWith("Update Check Failed: Could not check for updates", undefined);
  });

  it("the manual check reports a newer version or none", async () => {
    fake.ok("plugin:updater|check", { version: "0.2.0" });
    await manualCheckForUpdates();
    expect(toast.info).toHaveBeenCalledWith("Update Available: Version 0.2.0 is available", undefined);
    fake.ok("plugin:updater|check", null);
    await manualCheckForUpdates();
    expect(toast.success).toHaveBeenCalledWith("Up to Date: You are running the latest version", undefined);
  });

  it("an update found automatically is offered, installed and followed by the restart question", async () => {
    fake.ok("plugin:updater|check", { version: "0.2.0" });
    const asked: string[] = [];
    fake.on("plugin:dialog|confirm", (a) => {
      asked.push(a.message as string);
      return true;
    });
    fake.ok("plugin:updater|download_and_install", null);
    fake.on("plugin:process|restart", () => new Promise(() => {}));
    void autoCheckForUpdates();
    await new Promise((r) => setTimeout(r, 20));
    expect(asked).toEqual([
      "Update available: 0.2.0\n\nWould you like to install this update now?",
      "Update completed successfully!\n\nWould you like to restart the app now to use the new version?",
    ]);
    expect(fake.callsOf("plugin:process|restart")).toHaveLength(1);
  });
});

describe("menu actions", () => {
  it("toggle the sidebars, open the preferences and close the window", async () => {
    fake.ok("plugin:window|close", null);
    handleMenuEvent("toggle-left-sidebar");
    handleMenuEvent("toggle-right-sidebar");
    handleMenuEvent("preferences");
    handleMenuEvent("quit");
    await flush();
    expect(useUiStore.getState()).toMatchObject({ leftSidebarVisible: false, rightSidebarVisible: false, preferencesOpen: true });
    expect(fake.callsOf("plugin:window|close")).toHaveLength(1);
  });

  it("About shows the name, version and stack, in the browser's own alert without a window", async () => {
    fake.reject("plugin:dialog|message", "plugin `dialog|message` needs the desktop window");
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    handleMenuEvent("about");
    await flush();
    expect(alert).toHaveBeenCalledWith(expect.stringMatching(/^talven\n\nVersion: 0\.1\.0\n\n.+/));
  });
});
