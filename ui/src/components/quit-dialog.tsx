import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "@/lib/commands";
import { IpcError, endTransport, listen } from "@/lib/ipc";
import { logger } from "@/lib/logger";
import { useConnectionStore } from "@/stores/connection-store";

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
    <AlertDialog.Root open={open} onOpenChange={setOpen}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content
          onCloseAutoFocus={(e) => {
            if (before.current?.isConnected) {
              e.preventDefault();
              before.current.focus();
            }
          }}
          className="fixed left-1/2 top-1/2 z-50 w-full max-w-md -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-background p-6 shadow-lg">
          <AlertDialog.Title className="text-lg font-semibold">{t("quit.title")}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm text-muted-foreground">
            {t("quit.description")}
          </AlertDialog.Description>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel className="inline-flex h-9 items-center rounded-md border bg-background px-4 text-sm font-medium hover:bg-accent">
              {t("quit.cancel")}
            </AlertDialog.Cancel>
            <AlertDialog.Action
              onClick={quit}
              className="inline-flex h-9 items-center rounded-md bg-destructive px-4 text-sm font-medium text-white hover:bg-destructive/90 dark:bg-red-700 dark:hover:bg-red-700/90"
            >
              {t("quit.confirm")}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
