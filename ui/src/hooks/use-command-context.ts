import { useMemo } from "react";
import { toast } from "sonner";
import type { CommandContext } from "@/lib/command-registry";
import { useUiStore } from "@/stores/ui-store";

export function useCommandContext(): CommandContext {
  const togglePreferences = useUiStore((s) => s.togglePreferences);
  return useMemo(
    () => ({
      openPreferences: togglePreferences,
      showToast: (message, type = "info") => {
        toast[type](message);
      },
    }),
    [togglePreferences],
  );
}
