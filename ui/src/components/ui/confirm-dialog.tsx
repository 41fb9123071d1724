import * as AlertDialog from "@radix-ui/react-alert-dialog";
import type { ReactNode } from "react";

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description: ReactNode;
  cancelLabel: string;
  confirmLabel: string;
  onConfirm: () => void;
  /**
   * When the confirmed work is awaited inside the dialog, the confirm button does not close it and is
   * disabled while `busy`; the caller closes the dialog when the work is done.
   */
  awaitsWork?: boolean;
  busy?: boolean;
  /** Where the focus goes when the dialog closes (Radix's default returns it to the trigger). */
  onCloseAutoFocus?: (event: Event) => void;
}

/** The one destructive confirmation: a title, a description, Cancel, and a red confirm button. */
export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  cancelLabel,
  confirmLabel,
  onConfirm,
  awaitsWork = false,
  busy = false,
  onCloseAutoFocus,
}: ConfirmDialogProps) {
  const confirmClass =
    "inline-flex h-9 items-center rounded-md bg-destructive px-4 text-sm font-medium text-white hover:bg-destructive/90 disabled:opacity-60 dark:bg-red-700 dark:hover:bg-red-700/90";
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content
          onCloseAutoFocus={onCloseAutoFocus}
          className="fixed left-1/2 top-1/2 z-50 w-full max-w-md -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-background p-6 shadow-lg"
        >
          <AlertDialog.Title className="text-lg font-semibold">{title}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm text-muted-foreground">{description}</AlertDialog.Description>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel className="inline-flex h-9 items-center rounded-md border bg-background px-4 text-sm font-medium hover:bg-accent">
              {cancelLabel}
            </AlertDialog.Cancel>
            {awaitsWork ? (
              <button type="button" disabled={busy} onClick={onConfirm} className={confirmClass}>
                {confirmLabel}
              </button>
            ) : (
              <AlertDialog.Action onClick={onConfirm} className={confirmClass}>
                {confirmLabel}
              </AlertDialog.Action>
            )}
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
