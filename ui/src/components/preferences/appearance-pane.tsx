import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useTheme } from "@/components/theme-provider";
import { Select } from "@/components/ui/select";
import { usePreferences, useSavePreferences } from "@/hooks/use-preferences";
import { AVAILABLE_LANGUAGES, LANGUAGE_NAMES, languageFromLocale, switchLanguage } from "@/i18n/language";
import { systemLocale } from "@/lib/system-locale";
import type { ThemeName } from "@/lib/types";
import { SettingsField, SettingsSection } from "./settings-section";

const SYSTEM = "system";

export function AppearancePane() {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  const preferences = usePreferences();
  const save = useSavePreferences();
  const busy = save.isPending;

  const onLanguage = async (value: string) => {
    let saved: string | null;
    try {
      if (value === SYSTEM) {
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

  const onTheme = (value: string) => {
    setTheme(value as ThemeName);
    if (preferences.data) save.mutate({ theme: value as ThemeName });
  };

  const languageOptions = [
    { value: SYSTEM, label: t("preferences.appearance.language.system") },
    ...AVAILABLE_LANGUAGES.map((code) => ({ value: code, label: LANGUAGE_NAMES[code] })),
  ];
  const themeOptions = (["light", "dark", "system"] as const).map((v) => ({
    value: v,
    label: t(`preferences.appearance.theme.${v}`),
  }));

  return (
    <div className="space-y-8">
      <SettingsSection title={t("preferences.appearance.language")}>
        <SettingsField htmlFor="pref-language" label={t("preferences.appearance.language")} description={t("preferences.appearance.languageDescription")}>
          <Select
            id="pref-language"
            value={preferences.data ? (preferences.data.language ?? SYSTEM) : undefined}
            onValueChange={(v) => void onLanguage(v)}
            options={languageOptions}
            disabled={busy}
          />
        </SettingsField>
      </SettingsSection>
      <SettingsSection title={t("preferences.appearance.theme")}>
        <SettingsField htmlFor="pref-theme" label={t("preferences.appearance.colorTheme")} description={t("preferences.appearance.colorThemeDescription")}>
          <Select
            id="pref-theme"
            value={theme}
            onValueChange={onTheme}
            options={themeOptions}
            placeholder={t("preferences.appearance.selectTheme")}
            disabled={busy}
          />
        </SettingsField>
      </SettingsSection>
    </div>
  );
}
