import { useEffect } from "react";
import { useUiStore } from "@/stores/ui-store";

/** Ctrl/Cmd + "," toggles the preferences, + "1" / "2" toggle the left / right sidebar. */
export function useGlobalShortcuts() {
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const ui = useUiStore.getState();
      switch (e.key) {
        case ",":
          e.preventDefault();
          ui.togglePreferences();
          break;
        case "1":
          e.preventDefault();
          ui.toggleLeftSidebar();
          break;
        case "2":
          e.preventDefault();
          ui.toggleRightSidebar();
          break;
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);
}
