// Which language the UI shows, and what follows from a change of language.
import i18n from "./index";

export const AVAILABLE_LANGUAGES = ["en", "ar", "fr", "vi"] as const;
export type LanguageCode = (typeof AVAILABLE_LANGUAGES)[number];

/** Each language's name in its own language, in menu order. */
export const LANGUAGE_NAMES: Record<LanguageCode, string> = {
  en: "English",
  ar: "العربية",
  fr: "Français",
  vi: "Tiếng Việt",
};

export const RTL_LANGUAGES = ["ar", "he", "fa", "ur"];

export function isAvailable(code: string | null | undefined): code is LanguageCode {
  return !!code && (AVAILABLE_LANGUAGES as readonly string[]).includes(code);
}

/** The language part of a locale tag ("fr-FR" gives "fr"), or English when it is not available. */
export function languageFromLocale(locale: string | null | undefined): LanguageCode {
  const part = (locale ?? "").split("-")[0].toLowerCase();
  return isAvailable(part) ? part : "en";
}

/** The language to start in: the saved one when available, else the system's, else English. */
export async function chooseStartupLanguage(
  saved: string | null,
  systemLocale: () => Promise<string | null>,
): Promise<LanguageCode> {
  try {
    if (saved !== null && saved !== undefined) return isAvailable(saved) ? saved : "en";
    return languageFromLocale(await systemLocale());
  } catch {
    return "en";
  }
}

export function applyDocumentLanguage(code: string, root: HTMLElement = document.documentElement) {
  root.setAttribute("dir", RTL_LANGUAGES.includes(code) ? "rtl" : "ltr");
  root.setAttribute("lang", code);
}

export async function switchLanguage(code: string): Promise<void> {
  await i18n.changeLanguage(code);
}

// Direction and language attribute follow every change, whoever makes it.
i18n.on("languageChanged", (lng) => applyDocumentLanguage(lng));
