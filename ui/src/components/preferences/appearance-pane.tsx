import { useTranslation } from "react-i18next";
import { Select } from "@/components/ui/select";
import { useDisplaySettings } from "@/hooks/use-display-settings";
import { SettingsField, SettingsSection } from "./settings-section";

export function AppearancePane() {
  const { t } = useTranslation();
  const d = useDisplaySettings();
  return (
    <div className="space-y-8">
      <SettingsSection title={t("preferences.appearance.language")}>
        <SettingsField htmlFor="pref-language" label={t("preferences.appearance.language")} description={t("preferences.appearance.languageDescription")}>
          <Select
            id="pref-language"
            value={d.language}
            onValueChange={(v) => void d.changeLanguage(v)}
            options={d.languageOptions}
            disabled={d.busy}
          />
        </SettingsField>
      </SettingsSection>
      <SettingsSection title={t("preferences.appearance.theme")}>
        <SettingsField htmlFor="pref-theme" label={t("preferences.appearance.colorTheme")} description={t("preferences.appearance.colorThemeDescription")}>
          <Select
            id="pref-theme"
            value={d.theme}
            onValueChange={d.changeTheme}
            options={d.themeOptions}
            placeholder={t("preferences.appearance.selectTheme")}
            disabled={d.busy}
          />
        </SettingsField>
      </SettingsSection>
    </div>
  );
}
