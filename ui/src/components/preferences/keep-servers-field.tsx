import { usePreferences, useSavePreferences } from "@/hooks/use-preferences";
import { useTranslation } from "react-i18next";
import { useProjectStore } from "@/stores/project-store";
import { SettingsField } from "./settings-section";

/** The preference that keeps projects' development servers running when the user switches projects. */
export function KeepServersField() {
  const { t } = useTranslation();
  const { data: preferences } = usePreferences();
  const save = useSavePreferences();
  const checked = preferences?.keep_servers_running === true;
  return (
    <div className="mt-6">
      <SettingsField label={t("preferences.general.keepServers")} description={t("preferences.general.keepServersDescription")} htmlFor="keep-servers">
        <input
          id="keep-servers"
          type="checkbox"
          checked={checked}
          onChange={(e) => {
            const keep = e.target.checked;
            useProjectStore.getState().setKeepServersRunning(keep);
            save.mutate({ keep_servers_running: keep });
          }}
          className="h-4 w-4 accent-primary"
        />
      </SettingsField>
    </div>
  );
}
