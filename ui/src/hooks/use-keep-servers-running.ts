import { useEffect } from "react";
import { useProjectStore } from "@/stores/project-store";
import { usePreferences } from "./use-preferences";

/** Gives the project store the saved choice of keeping servers running across project switches. */
export function useKeepServersRunning() {
  const { data: preferences } = usePreferences();
  const keep = preferences?.keep_servers_running === true;
  useEffect(() => useProjectStore.getState().setKeepServersRunning(keep), [keep]);
}
