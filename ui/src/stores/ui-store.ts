import { createStore } from "./create-store";

export type ViewMode = "terminal" | "chat";

export interface UiState {
  leftSidebarVisible: boolean;
  rightSidebarVisible: boolean;
  preferencesOpen: boolean;
  viewMode: ViewMode;
  toggleLeftSidebar: () => void;
  setLeftSidebarVisible: (v: boolean) => void;
  toggleRightSidebar: () => void;
  setRightSidebarVisible: (v: boolean) => void;
  togglePreferences: () => void;
  setPreferencesOpen: (v: boolean) => void;
  setViewMode: (m: ViewMode) => void;
}

export const useUiStore = createStore<UiState>("ui-store", (set) => ({
  leftSidebarVisible: true,
  rightSidebarVisible: true,
  preferencesOpen: false,
  viewMode: "terminal",
  toggleLeftSidebar: () => set((s) => ({ leftSidebarVisible: !s.leftSidebarVisible }), false, "toggleLeftSidebar"),
  setLeftSidebarVisible: (v) => set({ leftSidebarVisible: v }, false, "setLeftSidebarVisible"),
  toggleRightSidebar: () =>
    set((s) => ({ rightSidebarVisible: !s.rightSidebarVisible }), false, "toggleRightSidebar"),
  setRightSidebarVisible: (v) => set({ rightSidebarVisible: v }, false, "setRightSidebarVisible"),
  togglePreferences: () => set((s) => ({ preferencesOpen: !s.preferencesOpen }), false, "togglePreferences"),
  setPreferencesOpen: (v) => set({ preferencesOpen: v }, false, "setPreferencesOpen"),
  setViewMode: (m) => set({ viewMode: m }, false, "setViewMode"),
}));
