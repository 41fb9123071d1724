// The application menu, built by the shell from this description. Items whose ids name a standard
// action (hide, undo, copy ...) are the platform's own; the shell performs them natively.
import type { TFunction } from "i18next";
import { APP_DISPLAY_NAME } from "./app-info";
import { menuApi, windowApi, type MenuItem } from "./ipc/plugins";

const separator = (n: number): MenuItem => ({ id: `separator-${n}`, label: "", separator: true });

export function buildAppMenu(t: TFunction): MenuItem[] {
  const appName = APP_DISPLAY_NAME;
  const editTitle = t("menu.edit", { defaultValue: "Edit" });
  return [
    {
      id: "app",
      label: appName,
      items: [
        { id: "about", label: t("menu.about", { appName }) },
        separator(1),
        { id: "check-updates", label: t("menu.checkForUpdates", { appName }) },
        separator(2),
        { id: "preferences", label: t("menu.preferences", { appName }), accelerator: "CmdOrCtrl+," },
        separator(3),
        { id: "hide", label: t("menu.hide", { appName }) },
        { id: "hide-others", label: t("menu.hideOthers", { appName }) },
        { id: "show-all", label: t("menu.showAll", { appName }) },
        separator(4),
        { id: "quit", label: t("menu.quit", { appName }), accelerator: "CmdOrCtrl+Q" },
      ],
    },
    {
      id: "edit",
      label: editTitle,
      items: [
        { id: "undo", label: "Undo", accelerator: "CmdOrCtrl+Z" },
        { id: "redo", label: "Redo", accelerator: "CmdOrCtrl+Shift+Z" },
        separator(5),
        { id: "cut", label: "Cut", accelerator: "CmdOrCtrl+X" },
        { id: "copy", label: "Copy", accelerator: "CmdOrCtrl+C" },
        { id: "paste", label: "Paste", accelerator: "CmdOrCtrl+V" },
        { id: "select-all", label: "Select All", accelerator: "CmdOrCtrl+A" },
      ],
    },
    {
      id: "view",
      label: t("menu.view", { appName }),
      items: [
        { id: "toggle-left-sidebar", label: t("menu.toggleLeftSidebar", { appName }), accelerator: "CmdOrCtrl+1" },
        { id: "toggle-right-sidebar", label: t("menu.toggleRightSidebar", { appName }), accelerator: "CmdOrCtrl+2" },
      ],
    },
  ];
}

export async function installAppMenu(t: TFunction): Promise<void> {
  await menuApi.setAppMenu(buildAppMenu(t));
}

// What an item does when it is chosen from the page's own rendering of the menu (the Linux title
// bar): the editing items act on what had the focus before; hiding the window is the shell's; every
// other item is the same menu event the shell's menu sends.
const EDITING: Record<string, string> = {
  undo: "undo",
  redo: "redo",
  cut: "cut",
  copy: "copy",
  paste: "paste",
  "select-all": "selectAll",
};

export function performMenuItem(id: string, focusBefore: Element | null): void {
  const editing = EDITING[id];
  if (editing) {
    if (focusBefore instanceof HTMLElement) focusBefore.focus();
    // The deprecated call is still the only way a page runs the browser's own editing commands.
    document.execCommand(editing);
    return;
  }
  if (id === "hide") {
    void windowApi.minimize().catch(() => {});
    return;
  }
  menuEventHandler?.(id);
}

let menuEventHandler: ((id: string) => void) | null = null;

/** Who acts on menu events (the start-up code); the page's menu calls it directly. */
export function setMenuEventHandler(handler: ((id: string) => void) | null): void {
  menuEventHandler = handler;
}
