import { useEffect, useReducer } from "react";
import { initialPreviewState, previewReducer, type PreviewState } from "@/lib/preview/preview-state";
import { browserWatcherDeps, PreviewWatcher } from "@/lib/preview/preview-watcher";

/** The preview's state for a server address; readiness is forgotten whenever the server or address changes. */
export function usePreview(url: string | null, running: boolean): [PreviewState, () => void] {
  const [state, dispatch] = useReducer(previewReducer, initialPreviewState);
  useEffect(() => {
    dispatch({ type: "reset", hasProject: url !== null, running });
    if (!url || !running) return;
    const watcher = new PreviewWatcher(url, browserWatcherDeps(), dispatch);
    watcher.start();
    return () => watcher.dispose();
  }, [url, running]);
  return [state, () => dispatch({ type: "refresh" })];
}
