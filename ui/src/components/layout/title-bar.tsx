import { PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen, Settings } from "lucide-react";
import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useCommandContext } from "@/hooks/use-command-context";
import { usePlatform } from "@/hooks/use-platform";
import { executeCommand } from "@/lib/command-registry";
import { windowApi } from "@/lib/ipc/plugins";
import { useUiStore } from "@/stores/ui-store";
import { AppMenuButton } from "./app-menu-button";
import { MacWindowControls, WindowsWindowControls } from "./window-controls";

const iconButton =
  "inline-flex h-7 w-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground";

// The sidebar toggles are named by what they show or hide, not by a side: in a right-to-left
// language the project list is on the right. Their panel icons are mirrored there to match.
const mirrored = "h-4 w-4 rtl:-scale-x-100";

function LeftToggle() {
  const { t } = useTranslation();
  const visible = useUiStore((s) => s.leftSidebarVisible);
  const toggle = useUiStore((s) => s.toggleLeftSidebar);
  const label = t(visible ? "titlebar.hideProjects" : "titlebar.showProjects");
  return (
    <button type="button" className={iconButton} title={label} aria-label={label} onClick={toggle} data-testid="toggle-projects">
      {visible ? <PanelLeftClose className={mirrored} aria-hidden="true" /> : <PanelLeftOpen className={mirrored} aria-hidden="true" />}
    </button>
  );
}

function RightToggle() {
  const { t } = useTranslation();
  const visible = useUiStore((s) => s.rightSidebarVisible);
  const toggle = useUiStore((s) => s.toggleRightSidebar);
  const label = t(visible ? "titlebar.hidePreview" : "titlebar.showPreview");
  return (
    <button type="button" className={iconButton} title={label} aria-label={label} onClick={toggle} data-testid="toggle-preview">
      {visible ? <PanelRightClose className={mirrored} aria-hidden="true" /> : <PanelRightOpen className={mirrored} aria-hidden="true" />}
    </button>
  );
}

function SettingsButton() {
  const { t } = useTranslation();
  const ctx = useCommandContext();
  const open = async () => {
    const outcome = await executeCommand("open-preferences", ctx);
    if (!outcome.success) toast.error(outcome.error);
  };
  return (
    <button type="button" className={iconButton} title={t("titlebar.settings")} aria-label={t("titlebar.settings")} onClick={() => void open()}>
      <Settings className="h-4 w-4" aria-hidden="true" />
    </button>
  );
}

/** Starts a window drag from the bar itself, not from its buttons. */
function onBarMouseDown(e: MouseEvent<HTMLDivElement>) {
  if (e.button !== 0) return;
  if ((e.target as HTMLElement).closest("button, [role=menu]")) return;
  windowApi.startDragging().catch(() => {});
}

export function TitleBar() {
  const { t } = useTranslation();
  const platform = usePlatform();
  return (
    <header
      className="relative flex h-8 shrink-0 items-center justify-between border-b bg-background"
      data-drag-region=""
      data-platform={platform ?? "unknown"}
      onMouseDown={onBarMouseDown}
    >
      <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm font-medium">
        {t("titlebar.default")}
      </span>
      <div className="relative flex items-center gap-1 ps-2">
        {platform === "macos" && <MacWindowControls />}
        {platform === "linux" && <AppMenuButton />}
        <LeftToggle />
      </div>
      <div className="relative flex items-center gap-1">
        <div className="flex items-center gap-1 pe-2">
          <SettingsButton />
          <RightToggle />
        </div>
        {platform === "windows" && <WindowsWindowControls />}
      </div>
    </header>
  );
}
