import { LogOut } from "lucide-react";
import { useTranslation } from "react-i18next";
import { ChatBudgetField } from "@/components/chat/chat-budget-field";
import { Button } from "@/components/ui/button";
import { useAuthStore } from "@/stores/auth-store";
import { useUiStore } from "@/stores/ui-store";
import { KeepServersField } from "./keep-servers-field";
import { SettingsSection } from "./settings-section";

export function GeneralPane() {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.authState?.user);
  const signOut = useAuthStore((s) => s.signOut);
  const setPreferencesOpen = useUiStore((s) => s.setPreferencesOpen);
  const onSignOut = async () => {
    await signOut();
    setPreferencesOpen(false);
  };
  return (
    <>
      <SettingsSection title={t("preferences.general.account")}>
        <div className="flex items-center justify-between gap-4">
          <div className="min-w-0">
            <p className="truncate text-sm font-medium" data-testid="account-email">
              {user?.email}
            </p>
            <p className="truncate text-sm text-muted-foreground">{user?.name}</p>
          </div>
          <Button variant="destructive" size="sm" onClick={() => void onSignOut()}>
            <LogOut className="h-4 w-4" />
            {t("preferences.general.signOut")}
          </Button>
        </div>
      </SettingsSection>
      <ChatBudgetField />
      <KeepServersField />
    </>
  );
}
