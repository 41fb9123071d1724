import { useEffect, useRef } from "react";
import { useAgentInboxStore } from "@/stores/agent-inbox-store";

/**
 * Hands the project's agent the texts posted for it ("Send to agent" in the preview), while `ready`:
 * one already waiting when the view mounts, and each one posted later.
 */
export function useAgentInbox(projectId: string, ready: boolean, deliver: (text: string) => void) {
  const deliverRef = useRef(deliver);
  deliverRef.current = deliver;
  const pending = useAgentInboxStore((s) => (s.pending?.projectId === projectId ? s.pending.seq : null));
  useEffect(() => {
    if (!ready || pending === null) return;
    const message = useAgentInboxStore.getState().take(projectId);
    if (message) deliverRef.current(message.text);
  }, [projectId, ready, pending]);
}
