// The chat view of the application, fed a long agent turn through the page's own bridge client: each
// assistant line repeats the whole reply so far (as the agent's stream does), growing to the target
// size. A stand-in socket delivers one frame per task, as fast as the page takes them, in the form the
// backend sends to the page: binary line frames, or (`textFrames`) the JSON text frames every other
// client gets, which is how the page received lines before.
import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import "@/index.css";
import "@/i18n";
import { ChatView } from "@/components/chat/chat-view";
import { setTransport } from "@/lib/ipc";
import { IpcClient, LINE_EVENT_FRAME, type WebSocketFactory } from "@/lib/ipc/client";
import { createQueryClient } from "@/lib/query-client";
import type { Project } from "@/lib/types";

interface Settings {
  lines: number;
  bytes: number;
  /** the lines go to an event nobody listens to: what delivering them costs the page on its own */
  baseline?: boolean;
  /** JSON text frames instead of binary line frames */
  textFrames?: boolean;
}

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

/**
 * The turn's frames, prepared before it starts so that building them costs the stream nothing but the
 * copy a socket makes of each message: the reply's text escaped once as a line member (and twice, inside
 * a JSON event) with where each line's share of it ends.
 */
interface Prepared {
  settings: Settings;
  escaped: Uint8Array;
  escapedText: string;
  ends: number[];
  textEnds: number[];
}

const LINE_HEAD = '{"type":"assistant","message":{"content":[{"type":"text","text":"';
const LINE_TAIL = '"}]}}';

function prepare(settings: Settings): Prepared {
  const { lines, bytes } = settings;
  const text = reply(bytes);
  const utf8 = new TextEncoder();
  const pieces: Uint8Array[] = [];
  const textPieces: string[] = [];
  const ends: number[] = [];
  const textEnds: number[] = [];
  let size = 0;
  let textSize = 0;
  let from = 0;
  for (let i = 1; i <= lines; i++) {
    const upTo = Math.ceil((text.length * i) / lines);
    const once = JSON.stringify(text.slice(from, upTo)).slice(1, -1);
    const twice = JSON.stringify(once).slice(1, -1);
    pieces.push(utf8.encode(once));
    textPieces.push(twice);
    size += pieces[pieces.length - 1].length;
    textSize += twice.length;
    ends.push(size);
    textEnds.push(textSize);
    from = upTo;
  }
  const escaped = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    escaped.set(p, at);
    at += p.length;
  }
  return { settings, escaped, escapedText: textPieces.join(""), ends, textEnds };
}

let prepared = prepare({ lines: 5000, bytes: 200_000 });
const marks = { start: 0, resultAt: 0 };
(window as unknown as { benchMarks: typeof marks }).benchMarks = marks;

/** The socket: answers calls, and after send_chat_message streams the turn's frames one per task. */
function createSocket(): ReturnType<WebSocketFactory> {
  const utf8 = new TextEncoder();
  const socket: ReturnType<WebSocketFactory> = {
    readyState: 1,
    onopen: null,
    onclose: null,
    onerror: null,
    onmessage: null,
    send(data: string) {
      const call = JSON.parse(data) as { id?: number; cmd?: string; args?: Record<string, unknown> };
      if (typeof call.id !== "number") return;
      const answer = (body: Record<string, unknown>) =>
        setTimeout(() => socket.onmessage?.({ data: JSON.stringify({ id: call.id, ...body }) }), 0);
      if (call.cmd === "load_preferences") return answer({ ok: { theme: "light", language: null } });
      if (call.cmd === "send_chat_message") {
        answer({ ok: null });
        setTimeout(() => stream(String(call.args?.sessionId)), 0);
        return;
      }
      answer({ error: `command \`${call.cmd}\` is not available here` });
    },
    close() {},
  };
  setTimeout(() => socket.onopen?.({}), 0);

  function stream(sessionId: string) {
    const { settings, escaped, escapedText, ends, textEnds } = prepared;
    const name = settings.baseline ? "nobody" : `chat-event-${sessionId}`;
    const header = utf8.encode(JSON.stringify({ session_id: sessionId }));
    const frameHead = new Uint8Array([LINE_EVENT_FRAME, name.length, ...utf8.encode(name), header.length >> 8, header.length & 0xff, ...header]);
    const lineHead = utf8.encode(LINE_HEAD);
    const lineTail = utf8.encode(LINE_TAIL);
    const textHead = `{"event":${JSON.stringify(name)},"payload":{"session_id":${JSON.stringify(sessionId)},"line":"${JSON.stringify(LINE_HEAD).slice(1, -1)}`;
    const textTail = `${JSON.stringify(LINE_TAIL).slice(1, -1)}"}}`;
    const channel = new MessageChannel();
    let i = 0;
    marks.start = performance.now();
    channel.port1.onmessage = () => {
      if (i < settings.lines) {
        i++;
        if (settings.textFrames) {
          // A socket hands over each text message as one string; the client's parse flattens this one
          // into a copy of that size.
          socket.onmessage?.({ data: textHead + escapedText.slice(0, textEnds[i - 1]) + textTail });
        } else {
          // ... and each binary message as a buffer of its own.
          const n = ends[i - 1];
          const frame = new Uint8Array(frameHead.length + lineHead.length + n + lineTail.length);
          frame.set(frameHead, 0);
          frame.set(lineHead, frameHead.length);
          frame.set(escaped.subarray(0, n), frameHead.length + lineHead.length);
          frame.set(lineTail, frameHead.length + lineHead.length + n);
          socket.onmessage?.({ data: frame.buffer });
        }
        channel.port2.postMessage(0);
        return;
      }
      marks.resultAt = performance.now();
      const event = (event: string, payload: unknown) => socket.onmessage?.({ data: JSON.stringify({ event, payload }) });
      event(`chat-event-${sessionId}`, { session_id: sessionId, line: JSON.stringify({ type: "result", result: "done", total_cost_usd: 1.23 }) });
      event(`chat-done-${sessionId}`, { session_id: sessionId, exit_code: 0 });
    };
    channel.port2.postMessage(0);
  }
  return socket;
}

setTransport(new IpcClient({ url: "ws://bench/ipc", createSocket }));
(window as unknown as { benchSettings: (s: Settings) => void }).benchSettings = (s) => {
  prepared = prepare(s);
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
