import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { resetPlatformCache } from "@/hooks/use-platform";
import { switchLanguage } from "@/i18n/language";
import { useUiStore } from "@/stores/ui-store";
import { project, session } from "@/test/fixtures";
import { backend, renderApp, resetStores } from "@/test/render-app";

beforeEach(async () => {
  resetStores();
  resetPlatformCache();
  localStorage.clear();
  document.documentElement.className = "";
  await switchLanguage("en");
});

async function openAppearance() {
  await screen.findByTestId("workspace-panels");
  act(() => useUiStore.getState().setPreferencesOpen(true));
  await userEvent.click(await screen.findByRole("button", { name: "Appearance" }));
}

async function choose(trigger: string, option: string) {
  await userEvent.click(screen.getByRole("combobox", { name: trigger }));
  await userEvent.click(await screen.findByRole("option", { name: option }));
}

describe("preferences dialog", () => {
  it("shows the account and signs out, closing the dialog and showing the sign-in screen", async () => {
    const fake = backend();
    fake.ok("list_projects", [project("a")]).ok("auth_sign_out", null);
    renderApp();
    await screen.findByTestId("workspace-panels");
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(await screen.findByTestId("account-email")).toHaveTextContent(session.user.email);
    expect(screen.getByText(session.user.name)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Sign Out" }));
    expect(await screen.findByText("Welcome to talven")).toBeInTheDocument();
    expect(useUiStore.getState().preferencesOpen).toBe(false);
  });

  it("switches to Arabic right to left and saves only the language", async () => {
    const fake = backend();
    fake
      .ok("list_projects", [project("a")])
      .ok("load_preferences", { theme: "light", language: null, last_active_project_id: "zzz", onboarding_completed: true });
    renderApp();
    await openAppearance();
    await choose("Language", "العربية");
    await waitFor(() => expect(document.documentElement.getAttribute("dir")).toBe("rtl"));
    expect(document.documentElement.getAttribute("lang")).toBe("ar");
    await waitFor(() => expect(fake.callsOf("update_preferences")).toHaveLength(1));
    expect(fake.callsOf("update_preferences")[0].args.patch).toEqual({ language: "ar" });
    expect(await screen.findByText("تم حفظ التفضيلات")).toBeInTheDocument();
    await choose("اللغة", "English");
    await waitFor(() => expect(document.documentElement.getAttribute("dir")).toBe("ltr"));
  });

  it("the system entry shows the system's language and saves null", async () => {
    const fake = backend();
    fake.ok("list_projects", [project("a")]).ok("plugin:os|locale", "vi-VN").ok("load_preferences", { theme: "system", language: "en" });
    renderApp();
    await openAppearance();
    await choose("Language", "System Default");
    await waitFor(() => expect(document.documentElement.getAttribute("lang")).toBe("vi"));
    await waitFor(() => expect(fake.callsOf("update_preferences")).toHaveLength(1));
    expect(fake.callsOf("update_preferences")[0].args.patch).toEqual({ language: null });
  });

  it("switches to dark at once, keeps it in local storage and reports a failed save", async () => {
    const fake = backend();
    fake.ok("list_projects", [project("a")]).reject("update_preferences", "Invalid theme: must be 'light', 'dark', or 'system'");
    renderApp();
    await openAppearance();
    await choose("Color Theme", "Dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.classList.contains("light")).toBe(false);
    expect(localStorage.getItem("ui-theme")).toBe("dark");
    expect(await screen.findByText("Failed to save preferences", {}, { timeout: 3000 })).toBeInTheDocument();
    // Retried once, then given up; the theme stays for this run.
    expect(fake.callsOf("update_preferences")).toHaveLength(2);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("saves only the changed theme when the preferences could not be loaded", async () => {
    const fake = backend();
    fake.ok("list_projects", [project("a")]).reject("load_preferences", "Failed to parse preferences: missing field `theme`");
    renderApp();
    await openAppearance();
    await choose("Color Theme", "Light");
    await waitFor(() => expect(fake.callsOf("update_preferences")).toHaveLength(1));
    expect(fake.callsOf("update_preferences")[0].args.patch).toEqual({ theme: "light" });
  });
});

describe("theme provider", () => {
  it("paints the stored theme first and takes the saved one when the preferences arrive", async () => {
    localStorage.setItem("ui-theme", "dark");
    const fake = backend({ signedIn: false });
    let release!: (v: unknown) => void;
    fake.on("load_preferences", () => new Promise((r) => (release = r)));
    renderApp();
    await waitFor(() => expect(document.documentElement.classList.contains("dark")).toBe(true));
    await act(async () => release({ theme: "light", language: null }));
    await waitFor(() => expect(document.documentElement.classList.contains("light")).toBe(true));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    // The saved theme does not overwrite the webview's own record.
    expect(localStorage.getItem("ui-theme")).toBe("dark");
  });

  it("keeps the stored theme when the preferences cannot be read", async () => {
    localStorage.setItem("ui-theme", "dark");
    const fake = backend({ signedIn: false });
    fake.reject("load_preferences", "Failed to parse preferences: missing field `theme`");
    renderApp();
    await screen.findByText("Welcome to talven");
    await waitFor(() => expect(fake.callsOf("load_preferences").length).toBeGreaterThan(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("follows the system's dark mode while the theme is system", async () => {
    const listeners: ((e: { matches: boolean }) => void)[] = [];
    let dark = false;
    const original = window.matchMedia;
    window.matchMedia = ((q: string) => ({
      get matches() {
        return dark;
      },
      media: q,
      addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.push(l),
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
    try {
      backend({ signedIn: false });
      renderApp();
      await screen.findByText("Welcome to talven");
      expect(document.documentElement.classList.contains("light")).toBe(true);
      dark = true;
      act(() => listeners.forEach((l) => l({ matches: dark })));
      expect(document.documentElement.classList.contains("dark")).toBe(true);
    } finally {
      window.matchMedia = original;
    }
  });
});
