import { useTranslation } from "react-i18next";
import { Select } from "@/components/ui/select";
import { useDeployMode } from "@/hooks/use-deploy-mode";
import { usePreferences, useSavePreferences } from "@/hooks/use-preferences";
import type { DeployMode } from "@/lib/deploy/domains";
import { SettingsField, SettingsSection } from "./settings-section";

export function DeployPane() {
  const { t } = useTranslation();
  const mode = useDeployMode();
  const preferences = usePreferences();
  const save = useSavePreferences();
  const options: { value: DeployMode; label: string }[] = [
    { value: "managed", label: t("preferences.deploy.mode.managed") },
    { value: "own-account", label: t("preferences.deploy.mode.ownAccount") },
  ];
  return (
    <div className="space-y-8">
      <SettingsSection title={t("preferences.deploy")}>
        <SettingsField htmlFor="pref-deploy-mode" label={t("preferences.deploy.mode")} description={t("preferences.deploy.modeDescription")}>
          <Select
            id="pref-deploy-mode"
            value={preferences.data ? mode : undefined}
            onValueChange={(v) => save.mutate({ deploy_mode: v as DeployMode })}
            options={options}
            disabled={save.isPending}
          />
        </SettingsField>
      </SettingsSection>
    </div>
  );
}
