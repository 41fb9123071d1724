// The string catalogue: flat maps from dotted keys to texts, one per language. Keys such as
// "preferences.general" and "preferences.general.account" both exist, so dots are not nesting.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import ar from "./locales/ar.json";
import en from "./locales/en.json";
import fr from "./locales/fr.json";
import vi from "./locales/vi.json";

export const catalogues = { en, ar, fr, vi } as const;

void i18n.use(initReactI18next).init({
  resources: {
    en: { translation: en },
    ar: { translation: ar },
    fr: { translation: fr },
    vi: { translation: vi },
  },
  lng: "en",
  fallbackLng: "en",
  keySeparator: false,
  nsSeparator: false,
  // Texts are inserted as they are: React escapes what it renders, and menu labels are plain text.
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

export default i18n;
