// Changing the display language and the theme, from the preferences dialog or the sign-in screen:
// the change applies at once, then the preferences record is saved with that one field replaced.
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useTheme } from "@/components/theme-provider";
import { AVAILABLE_LANGUAGES, LANGUAGE_NAMES, languageFromLocale, switchLanguage } from "@/i18n/language";
import { systemLocale } from "@/lib/system-locale";
import type { ThemeName } from "@/lib/types";
import { usePreferences, useSavePreferences } from "./use-preferences";

export const SYSTEM_LANGUAGE = "system";

export function useDisplaySettings() {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  const preferences = usePreferences();
  const save = useSavePreferences();

  const changeLanguage = async (value: string) => {
    let saved: string | null;
    try {
      if (value === SYSTEM_LANGUAGE) {
        await switchLanguage(languageFromLocale(await systemLocale()));
        saved = null;
      } else {
        await switchLanguage(value);
        saved = value;
      }
    } catch {
      toast.error(t("toast.error.generic"));
      return;
    }
    if (preferences.data) save.mutate({ language: saved });
  };

  const changeTheme = (value: string) => {
    setTheme(value as ThemeName);
    if (preferences.data) save.mutate({ theme: value as ThemeName });
  };

  const languageOptions = [
    { value: SYSTEM_LANGUAGE, label: t("preferences.appearance.language.system") },
    ...AVAILABLE_LANGUAGES.map((code) => ({ value: code, label: LANGUAGE_NAMES[code] })),
  ];
  const themeOptions = (["light", "dark", "system"] as const).map((v) => ({
    value: v,
    label: t(`preferences.appearance.theme.${v}`),
  }));

  return {
    language: preferences.data ? (preferences.data.language ?? SYSTEM_LANGUAGE) : undefined,
    theme,
    busy: save.isPending,
    changeLanguage,
    changeTheme,
    languageOptions,
    themeOptions,
  };
}
