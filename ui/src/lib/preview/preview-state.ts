// What the preview panel shows, as a small state machine:
//   idle (no project) | stopped (server not started) | starting (polling until it answers)
//   | ready (frame and reload stream) | reconnecting (stream lost, polling until the server is back)
// Coming back from reconnecting reloads the frame; `frameVersion` counts those reloads (and Refresh).

export type PreviewStatus = "idle" | "stopped" | "starting" | "ready" | "reconnecting";

export interface PreviewState {
  status: PreviewStatus;
  frameVersion: number;
}

export type PreviewEvent =
  /** The project or its server changed: readiness is forgotten. */
  | { type: "reset"; hasProject: boolean; running: boolean }
  /** The server answered a readiness request. */
  | { type: "answered" }
  /** The reload stream failed. */
  | { type: "streamLost" }
  /** The server answered again after the stream was lost. */
  | { type: "back" }
  /** The user asked for a fresh load of the frame. */
  | { type: "refresh" };

export const initialPreviewState: PreviewState = { status: "idle", frameVersion: 0 };

export function previewReducer(state: PreviewState, event: PreviewEvent): PreviewState {
  switch (event.type) {
    case "reset": {
      const status: PreviewStatus = !event.hasProject ? "idle" : event.running ? "starting" : "stopped";
      return status === state.status ? state : { ...state, status };
    }
    case "answered":
      return state.status === "starting" ? { ...state, status: "ready" } : state;
    case "streamLost":
      return state.status === "ready" ? { ...state, status: "reconnecting" } : state;
    case "back":
      return state.status === "reconnecting" ? { status: "ready", frameVersion: state.frameVersion + 1 } : state;
    case "refresh":
      return state.status === "ready" ? { ...state, frameVersion: state.frameVersion + 1 } : state;
  }
}
