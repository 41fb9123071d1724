// Desktop facilities of the shell, called on the same socket under `plugin:` names. In a plain browser
// (`talven --serve`) the ones that need a window reject with text; where the browser has its own means
// (alert, confirm, window.open, the clipboard API) those are used instead.
import { invoke, listen, type Unlisten } from "./index";

export type OsName = "windows" | "macos" | "linux";

export const windowApi = {
  close: () => invoke<null>("plugin:window|close"),
  minimize: () => invoke<null>("plugin:window|minimize"),
  maximize: () => invoke<null>("plugin:window|maximize"),
  unmaximize: () => invoke<null>("plugin:window|unmaximize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  isFullscreen: () => invoke<boolean>("plugin:window|is_fullscreen"),
  setFullscreen: (value: boolean) => invoke<null>("plugin:window|set_fullscreen", { value }),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  setFocus: () => invoke<null>("plugin:window|set_focus"),
  onResized: (h: (p: { width: number; height: number; maximized: boolean; fullscreen: boolean }) => void): Unlisten =>
    listen("window-resized", h),
  onFocusChanged: (h: (p: { focused: boolean }) => void): Unlisten => listen("window-focus-changed", h),
};

export const osApi = {
  platform: () => invoke<string>("plugin:os|platform"),
  locale: () => invoke<string | null>("plugin:os|locale"),
};

export const appApi = {
  version: () => invoke<string>("plugin:app|version"),
};

export const openerApi = {
  openUrl: async (url: string): Promise<void> => {
    try {
      await invoke("plugin:opener|open_url", { url });
    } catch (e) {
      if (e instanceof Error) throw e;
      window.open(url, "_blank", "noopener,noreferrer");
    }
  },
};

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

export const dialogApi = {
  save: (options: SaveDialogOptions = {}) => invoke<string | null>("plugin:dialog|save", { ...options }),
  message: async (message: string, options: { title?: string; kind?: "info" | "warning" | "error" } = {}) => {
    try {
      await invoke("plugin:dialog|message", { message, ...options });
    } catch (e) {
      if (e instanceof Error) throw e;
      window.alert(message);
    }
  },
  ask: async (message: string, options: { title?: string } = {}): Promise<boolean> => {
    try {
      return await invoke<boolean>("plugin:dialog|ask", { message, ...options });
    } catch (e) {
      if (e instanceof Error) throw e;
      return window.confirm(message);
    }
  },
  confirm: async (message: string, options: { title?: string } = {}): Promise<boolean> => {
    try {
      return await invoke<boolean>("plugin:dialog|confirm", { message, ...options });
    } catch (e) {
      if (e instanceof Error) throw e;
      return window.confirm(message);
    }
  },
};

export const clipboardApi = {
  readText: async (): Promise<string | null> => {
    try {
      return await invoke<string | null>("plugin:clipboard|read_text");
    } catch (e) {
      if (e instanceof Error || !navigator.clipboard) throw e;
      return navigator.clipboard.readText();
    }
  },
  writeText: async (text: string): Promise<void> => {
    try {
      await invoke("plugin:clipboard|write_text", { text });
    } catch (e) {
      if (e instanceof Error || !navigator.clipboard) throw e;
      await navigator.clipboard.writeText(text);
    }
  },
};

export interface MenuItem {
  id: string;
  label: string;
  accelerator?: string;
  items?: MenuItem[];
  separator?: boolean;
}

export const menuApi = {
  setAppMenu: (items: MenuItem[]) => invoke<null>("plugin:menu|set_app_menu", { items }),
  onMenuEvent: (h: (p: { id: string }) => void): Unlisten => listen("menu-event", h),
};

export const processApi = {
  exit: (code: number) => invoke<never>("plugin:process|exit", { code }),
  restart: () => invoke<never>("plugin:process|restart"),
};

export interface UpdateInfo {
  version: string;
  notes?: string | null;
}

export const updaterApi = {
  /** Resolves with the newer version, or null when this one is current. */
  check: () => invoke<UpdateInfo | null>("plugin:updater|check"),
  downloadAndInstall: () => invoke<null>("plugin:updater|download_and_install"),
};
