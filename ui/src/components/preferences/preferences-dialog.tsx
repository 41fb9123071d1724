import * as Dialog from "@radix-ui/react-dialog";
import { ChevronRight, Palette, Rocket, Settings, X } from "lucide-react";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/cn";
import { useUiStore } from "@/stores/ui-store";
import { AppearancePane } from "./appearance-pane";
import { DeployPane } from "./deploy-pane";
import { GeneralPane } from "./general-pane";

export type PreferencesPane = "general" | "appearance" | "deploy";

interface Props {
  /** The pane shown; kept by the main layout so it survives closing and reopening the dialog. */
  pane: PreferencesPane;
  onPaneChange: (p: PreferencesPane) => void;
}

export function PreferencesDialog({ pane, onPaneChange }: Props) {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.preferencesOpen);
  const setOpen = useUiStore((s) => s.setPreferencesOpen);
  const panes = [
    { id: "general" as const, label: t("preferences.general"), icon: Settings },
    { id: "appearance" as const, label: t("preferences.appearance"), icon: Palette },
    { id: "deploy" as const, label: t("preferences.deploy"), icon: Rocket },
  ];
  const current = panes.find((p) => p.id === pane)!;

  // The dialog opens from a button, the menu or a shortcut; whatever had the focus then gets it back.
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (open) opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }, [open]);

  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          className={cn(
            "fixed left-1/2 top-1/2 z-50 flex h-[90vh] w-[95vw] -translate-x-1/2 -translate-y-1/2 overflow-hidden rounded-xl border bg-background shadow-lg",
            "md:max-h-[600px] md:max-w-[900px] lg:max-w-[1000px]",
          )}
          data-testid="preferences-dialog"
          onCloseAutoFocus={(e) => {
            const target = opener.current;
            if (target && target.isConnected) {
              e.preventDefault();
              target.focus();
            }
          }}
        >
          <Dialog.Title className="sr-only">{t("preferences.title")}</Dialog.Title>
          <Dialog.Description className="sr-only">{t("preferences.description")}</Dialog.Description>
          <nav aria-label={t("preferences.sections")} className="hidden w-52 shrink-0 flex-col gap-1 border-e bg-sidebar p-2 md:flex">
            {panes.map((p) => (
              <button
                key={p.id}
                type="button"
                onClick={() => onPaneChange(p.id)}
                aria-current={p.id === pane ? "page" : undefined}
                className={cn(
                  "flex items-center gap-2 rounded-md px-3 py-2 text-start text-sm",
                  p.id === pane ? "bg-accent font-medium text-accent-foreground" : "hover:bg-accent/60",
                )}
              >
                <p.icon className="h-4 w-4" aria-hidden="true" />
                {p.label}
              </button>
            ))}
          </nav>
          <div className="flex min-w-0 flex-1 flex-col">
            <header className="flex h-16 shrink-0 items-center gap-2 border-b px-4 text-sm">
              <span className="hidden text-muted-foreground md:inline">{t("preferences.title")}</span>
              <ChevronRight className="hidden h-4 w-4 text-muted-foreground md:inline rtl:rotate-180" aria-hidden="true" data-testid="breadcrumb-arrow" />
              <span className="hidden font-medium md:inline">{current.label}</span>
              {/* Below 768 px the side list folds into this menu of panes. */}
              <label htmlFor="preferences-pane" className="sr-only">
                {t("preferences.sections")}
              </label>
              <select
                id="preferences-pane"
                value={pane}
                onChange={(e) => onPaneChange(e.target.value as PreferencesPane)}
                className="h-9 rounded-md border border-input bg-background px-2 text-sm font-medium md:hidden"
              >
                {panes.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.label}
                  </option>
                ))}
              </select>
            </header>
            <div className="min-h-0 flex-1 overflow-y-auto p-6">
              {pane === "general" ? <GeneralPane /> : pane === "appearance" ? <AppearancePane /> : <DeployPane />}
            </div>
          </div>
          <Dialog.Close
            className="absolute end-3 top-3 rounded-sm p-1 opacity-70 hover:opacity-100"
            aria-label={t("preferences.close")}
            title={t("preferences.close")}
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
