import type { DeployMode } from "@/lib/deploy/domains";
import { usePreferences } from "./use-preferences";

/** The deploy target chosen in the preferences; the service's hosting unless the user chose otherwise. */
export function useDeployMode(): DeployMode {
  const { data } = usePreferences();
  return data?.deploy_mode === "own-account" ? "own-account" : "managed";
}
