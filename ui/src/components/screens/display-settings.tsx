import { useTranslation } from "react-i18next";
import { Select } from "@/components/ui/select";
import { useDisplaySettings } from "@/hooks/use-display-settings";

/** Language and theme, for screens shown before the preferences dialog is reachable. */
export function DisplaySettings() {
  const { t } = useTranslation();
  const d = useDisplaySettings();
  return (
    <section aria-label={t("signIn.display")} className="flex flex-wrap items-end justify-center gap-4">
      <div className="flex flex-col gap-1">
        <label htmlFor="display-language" className="text-xs text-muted-foreground">
          {t("preferences.appearance.language")}
        </label>
        <Select id="display-language" value={d.language} onValueChange={(v) => void d.changeLanguage(v)} options={d.languageOptions} disabled={d.busy} />
      </div>
      <div className="flex flex-col gap-1">
        <label htmlFor="display-theme" className="text-xs text-muted-foreground">
          {t("preferences.appearance.colorTheme")}
        </label>
        <Select id="display-theme" value={d.theme} onValueChange={d.changeTheme} options={d.themeOptions} disabled={d.busy} />
      </div>
    </section>
  );
}
