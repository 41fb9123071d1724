// The chat view of the application, fed a long agent turn through a stand-in bridge: each assistant line
// repeats the whole reply so far (as the agent's stream does), growing to the target size. Lines arrive
// one per task, as WebSocket frames do, as fast as the page takes them.
import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import "@/index.css";
import "@/i18n";
import { ChatView } from "@/components/chat/chat-view";
import { setTransport, type Transport } from "@/lib/ipc";
import type { EventHandler } from "@/lib/ipc/client";
import { createQueryClient } from "@/lib/query-client";
import type { Project } from "@/lib/types";

interface Settings {
  lines: number;
  bytes: number;
  /** the lines go to an event nobody listens to: what producing them costs the page on its own */
  baseline?: boolean;
}

const listeners = new Map<string, Set<EventHandler>>();
const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));

/** A markdown reply of about `bytes` characters: prose, lists, tables and go blocks in turn. */
function reply(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const part =
      i % 4 === 0
        ? `## Step ${i}\n\nThe handler number ${i} reads the **request**, checks \`name\` and writes a greeting. It keeps the state in a map guarded by a mutex, so concurrent requests see one value.\n\n`
        : i % 4 === 1
          ? "```go\n" +
            `func handler${i}(w http.ResponseWriter, r *http.Request) {\n\tname := r.URL.Query().Get("name")\n\tif name == "" {\n\t\tname = "world"\n\t}\n\tmu.Lock()\n\tcount[name]++\n\tn := count[name]\n\tmu.Unlock()\n\tfmt.Fprintf(w, "Hello, %s (%d)!", name, n)\n}\n` +
            "```\n\n"
          : i % 4 === 2
            ? `- item one of ${i}\n- item two with \`code\`\n- item three\n\n`
            : `| Route | Method | Answer |\n|---|---|---|\n| /a${i} | GET | page |\n| /b${i} | POST | json |\n\n`;
    parts.push(part);
    size += part.length;
  }
  return parts.join("").slice(0, bytes);
}

const state = { settings: { lines: 5000, bytes: 200_000 } as Settings };

function stream(sessionId: string) {
  const { lines, bytes, baseline } = state.settings;
  const target = baseline ? "nobody" : `chat-event-${sessionId}`;
  const text = reply(bytes);
  const channel = new MessageChannel();
  let i = 0;
  const marks = { start: performance.now(), resultAt: 0 };
  (window as unknown as { benchMarks: typeof marks }).benchMarks = marks;
  channel.port1.onmessage = () => {
    if (i < lines) {
      i++;
      const upTo = Math.ceil((text.length * i) / lines);
      const line = JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text: text.slice(0, upTo) }] } });
      emit(target, { session_id: sessionId, line });
      channel.port2.postMessage(0);
      return;
    }
    marks.resultAt = performance.now();
    emit(`chat-event-${sessionId}`, { session_id: sessionId, line: JSON.stringify({ type: "result", result: "done", total_cost_usd: 1.23 }) });
    emit(`chat-done-${sessionId}`, { session_id: sessionId, exit_code: 0 });
  };
  channel.port2.postMessage(0);
}

const transport: Transport = {
  invoke(cmd, args) {
    if (cmd === "load_preferences") return Promise.resolve({ theme: "light", language: null });
    if (cmd === "send_chat_message") {
      setTimeout(() => stream(String(args?.sessionId)), 0);
      return Promise.resolve(null);
    }
    return Promise.reject(`command \`${cmd}\` is not available here`);
  },
  listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  },
};
setTransport(transport);
(window as unknown as { benchSettings: (s: Settings) => void }).benchSettings = (s) => {
  state.settings = s;
};

const project: Project = {
  id: "0f8e2a4c-3b1d-4e5f-9a7b-6c5d4e3f2a1b",
  name: "Bench",
  slug: "bench",
  path: "/bench",
  port: 3000,
  template: "claude",
  go_server_pid: null,
  created_at: "2026-01-01T00:00:00Z",
};

createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={createQueryClient()}>
    <ChatView project={project} />
  </QueryClientProvider>,
);
