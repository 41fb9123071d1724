import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "@/lib/commands";
import { IpcError, endTransport, listen } from "@/lib/ipc";
import { logger } from "@/lib/logger";
import { useConnectionStore } from "@/stores/connection-store";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";

/** Asks before the window closes: closing stops every server, terminal and deploy. */
export function QuitDialog() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);

  // Whatever had the focus when the close request came gets it back on Cancel.
  const before = useRef<HTMLElement | null>(null);
  useEffect(
    () =>
      listen("confirm-quit", () => {
        if (document.activeElement instanceof HTMLElement && !document.activeElement.closest("[role=alertdialog]")) {
          before.current = document.activeElement;
        }
        setOpen(true);
      }),
    [],
  );

  const quit = () => {
    setOpen(false);
    // From here a lost connection is talven quitting as asked (the page then says so), not a fault.
    const connection = useConnectionStore.getState();
    connection.setQuitRequested(true);
    commands.quitApp().catch((e) => {
      if (e instanceof IpcError) {
        // The socket went down with the backend: it has quit.
        connection.setLink("quit");
        endTransport();
        return;
      }
      connection.setQuitRequested(false);
      logger.error("quit_app failed", { error: e instanceof Error ? e.message : String(e) });
    });
  };

  return (
    <ConfirmDialog
      open={open}
      onOpenChange={setOpen}
      title={t("quit.title")}
      description={t("quit.description")}
      cancelLabel={t("quit.cancel")}
      confirmLabel={t("quit.confirm")}
      onConfirm={quit}
      onCloseAutoFocus={(e) => {
        if (before.current?.isConnected) {
          e.preventDefault();
          before.current.focus();
        }
      }}
    />
  );
}
