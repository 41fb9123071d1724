import * as Popover from "@radix-ui/react-popover";
import type { ReactNode } from "react";

/** The panel both deploy buttons open: right-aligned under the toolbar, one width for both. */
export function DeployPopoverContent({ label, testId, children }: { label: string; testId: string; children: ReactNode }) {
  return (
    <Popover.Portal>
      <Popover.Content
        align="end"
        sideOffset={6}
        className="z-50 w-[320px] rounded-lg border bg-popover p-3 text-popover-foreground shadow-lg"
        data-testid={testId}
        aria-label={label}
      >
        {children}
      </Popover.Content>
    </Popover.Portal>
  );
}
