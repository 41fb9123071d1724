import { afterEach, describe, expect, it } from "vitest";
import i18n, { catalogues } from "./index";
import { applyDocumentLanguage, chooseStartupLanguage, languageFromLocale, switchLanguage } from "./language";

const locale = (v: string | null) => () => Promise.resolve(v);

afterEach(async () => {
  await switchLanguage("en");
});

describe("language at start-up", () => {
  it.each([
    ["a saved available language", "vi", "de-DE", "vi"],
    ["a saved language that is not available", "de", "fr-FR", "en"],
    ["no saved language and a French system", null, "fr-FR", "fr"],
    ["no saved language and a German system", null, "de-DE", "en"],
    ["an upper-case system tag", null, "AR-EG", "ar"],
    ["a system without a locale", null, null, "en"],
    ["an empty locale", null, "", "en"],
  ])("%s", async (_n, saved, sys, expected) => {
    await expect(chooseStartupLanguage(saved, locale(sys))).resolves.toBe(expected);
  });

  it("falls back to English when the locale cannot be read", async () => {
    await expect(chooseStartupLanguage(null, () => Promise.reject(new Error("no shell")))).resolves.toBe("en");
  });

  it("takes the part before the first dash", () => {
    expect(languageFromLocale("vi-VN")).toBe("vi");
    expect(languageFromLocale("fr")).toBe("fr");
    expect(languageFromLocale("zh-Hant-TW")).toBe("en");
  });
});

describe("document direction", () => {
  it.each([
    ["ar", "rtl"],
    ["he", "rtl"],
    ["fa", "rtl"],
    ["ur", "rtl"],
    ["fr", "ltr"],
    ["en", "ltr"],
  ])("%s is %s", (code, dir) => {
    const el = document.createElement("html");
    applyDocumentLanguage(code, el);
    expect(el.getAttribute("dir")).toBe(dir);
    expect(el.getAttribute("lang")).toBe(code);
  });

  it("follows every language change", async () => {
    await switchLanguage("ar");
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(document.documentElement.getAttribute("lang")).toBe("ar");
    expect(i18n.t("quit.cancel")).toBe("إلغاء");
    await switchLanguage("en");
    expect(document.documentElement.getAttribute("dir")).toBe("ltr");
  });
});

describe("catalogues", () => {
  const english = Object.keys(catalogues.en).sort();

  it("English gives every key a text", () => {
    for (const key of english) expect((catalogues.en as Record<string, string>)[key], key).toBeTruthy();
  });

  it("English keeps the texts the menu, title bar, dialogs and toasts are specified with", () => {
    const en = catalogues.en as Record<string, string>;
    expect(en["menu.about"]).toBe("About {{appName}}");
    expect(en["quit.title"]).toBe("Quit Application?");
    expect(en["toast.success.preferencesSaved"]).toBe("Preferences saved");
    expect(en["signIn.codeRefused"]).toBe("This code is invalid or has expired. Get a new one from the sign-in page.");
    expect(en["connection.reconnecting"]).toBe("talven is not reachable — reconnecting...");
  });

  it.each(["ar", "fr", "vi"] as const)("%s has exactly the English keys, all translated", (code) => {
    const cat = catalogues[code] as Record<string, string>;
    expect(Object.keys(cat).sort()).toEqual(english);
    for (const key of english) {
      expect(cat[key], key).toBeTruthy();
      // Placeholders survive translation.
      for (const ph of (catalogues.en as Record<string, string>)[key].match(/\{\{\w+\}\}/g) ?? []) {
        expect(cat[key], key).toContain(ph);
      }
    }
    expect(cat["app.name"]).toBe("talven");
    expect(cat["titlebar.default"]).toBe("talven");
    // Real translations, not copies of the English texts. A few words are the same in French
    // ("Terminal", "Chat", "Console", "Exception", "Navigation", "Notifications", "Budget"), so a small
    // share of identical texts is allowed; a catalogue pasted from English has hundreds.
    const same = english.filter((k) => cat[k] === (catalogues.en as Record<string, string>)[k]);
    expect(same.length).toBeLessThan(english.length / 20);
  });

  it("inserts placeholder values as they are and falls back to English for unknown keys", async () => {
    expect(i18n.t("toast.error.windowCloseFailed", { message: "<b>no window</b>" })).toBe("Failed to close window: <b>no window</b>");
    await switchLanguage("fr");
    expect(i18n.t("menu.about", { appName: "talven" })).toBe("À propos de talven");
    expect(i18n.t("menu.edit", { defaultValue: "Edit" })).toBe("Edit");
  });
});
