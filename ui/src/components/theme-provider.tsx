import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { isFallbackPreferences, usePreferences } from "@/hooks/use-preferences";
import type { ThemeName } from "@/lib/types";

export const THEME_STORAGE_KEY = "ui-theme";

interface ThemeContextValue {
  theme: ThemeName;
  setTheme: (theme: ThemeName) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function isTheme(v: unknown): v is ThemeName {
  return v === "light" || v === "dark" || v === "system";
}

export function readStoredTheme(): ThemeName {
  try {
    const v = localStorage.getItem(THEME_STORAGE_KEY);
    return isTheme(v) ? v : "system";
  } catch {
    return "system";
  }
}

const darkQuery = () => window.matchMedia?.("(prefers-color-scheme: dark)");

/** Puts exactly one of the classes "light" and "dark" on the document root. */
export function applyTheme(theme: ThemeName, root: HTMLElement = document.documentElement) {
  const dark = theme === "dark" || (theme === "system" && !!darkQuery()?.matches);
  root.classList.remove("light", "dark");
  root.classList.add(dark ? "dark" : "light");
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<ThemeName>(readStoredTheme);
  const preferences = usePreferences();
  const adopted = useRef(false);

  // The saved theme replaces the locally stored one once, when the preferences first arrive. A stand-in
  // for preferences that could not be read holds no saved theme, so it does not override the local one.
  useEffect(() => {
    if (adopted.current || !preferences.data || isFallbackPreferences(preferences.data)) return;
    adopted.current = true;
    if (isTheme(preferences.data.theme)) setThemeState(preferences.data.theme);
  }, [preferences.data]);

  useEffect(() => {
    applyTheme(theme);
    if (theme !== "system") return;
    const mq = darkQuery();
    if (!mq) return;
    const onChange = () => applyTheme("system");
    mq.addEventListener("change", onChange);
    return () => mq.removeEventListener("change", onChange);
  }, [theme]);

  const setTheme = useCallback((t: ThemeName) => {
    try {
      localStorage.setItem(THEME_STORAGE_KEY, t);
    } catch {
      // The choice still applies for this run.
    }
    adopted.current = true;
    setThemeState(t);
  }, []);

  return <ThemeContext.Provider value={{ theme, setTheme }}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const ctx = useContext(ThemeContext);
  if (!ctx) throw new Error("useTheme must be used inside ThemeProvider");
  return ctx;
}
