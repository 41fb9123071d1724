// The preferences as the dialog and the theme provider see them: one cached query under "preferences",
// and a save that sends only the changed fields; the backend merges them into the stored record under
// its lock, so fields other screens or windows wrote in the meantime (last active project, tour
// completion) are kept.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import i18n from "@/i18n";
import { commands, errorText } from "@/lib/commands";
import type { AppPreferences } from "@/lib/types";

export const PREFERENCES_KEY = ["preferences"] as const;
export const FALLBACK_PREFERENCES: AppPreferences = { theme: "system", language: null };

// Records that stand in for preferences that could not be read: they hold no saved choice.
const fallbackRecords = new WeakSet<AppPreferences>();

export function isFallbackPreferences(p: AppPreferences): boolean {
  return fallbackRecords.has(p);
}

export async function fetchPreferences(): Promise<AppPreferences> {
  const r = await commands.loadPreferences();
  if (r.status === "ok") return r.data;
  const fallback = { ...FALLBACK_PREFERENCES };
  fallbackRecords.add(fallback);
  return fallback;
}

export function usePreferences() {
  return useQuery({
    queryKey: PREFERENCES_KEY,
    queryFn: fetchPreferences,
    staleTime: 300000,
    gcTime: 600000,
  });
}

/** A change of one or more fields of the preferences record. */
export type PreferencesChange = Partial<Pick<AppPreferences, "theme" | "language" | "deploy_mode" | "chat_session_budget_usd" | "keep_servers_running">>;

export function useSavePreferences() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (change: PreferencesChange): Promise<AppPreferences> => {
      const r = await commands.updatePreferences(change);
      if (r.status === "error") throw new Error(errorText(r.error));
      return r.data;
    },
    onSuccess: (record) => {
      queryClient.setQueryData(PREFERENCES_KEY, record);
      // One toast for a run of changes: each save replaces the previous one instead of stacking.
      toast.success(i18n.t("toast.success.preferencesSaved"), { id: "preferences-saved" });
    },
    onError: (e) => {
      toast.error(i18n.t("toast.error.savePreferences"), {
        id: "preferences-saved",
        description: e instanceof Error ? e.message : String(e),
      });
    },
  });
}
