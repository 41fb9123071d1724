// Reading one line of the agent's stream-json output. The agent prints one JSON object per line; only
// "assistant" lines (the whole reply in progress) and the "result" line (end of the turn) matter here.
import type { ContentBlock, TurnError, TurnUsage } from "./types";

export type StreamEvent =
  | { kind: "assistant"; blocks: ContentBlock[] | null; error: TurnError | null }
  | { kind: "result"; result: string | null; usage: TurnUsage; error: TurnError | null };

/**
 * One line of the agent's standard output: text, or its UTF-8 bytes as the page's bridge delivers them
 * (decoded only when the line is read, since a frame of a long turn replaces most lines unread).
 */
export type StreamLine = string | Uint8Array;

const utf8 = new TextDecoder();
const textOfLine = (line: StreamLine): string => (typeof line === "string" ? line : utf8.decode(line));

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

function toBlock(item: unknown): ContentBlock | null {
  if (!isObject(item)) return null;
  switch (item.type) {
    case "text":
      return { type: "text", text: typeof item.text === "string" ? item.text : "" };
    case "tool_use":
      return {
        type: "tool_use",
        toolName: typeof item.name === "string" ? item.name : "",
        toolId: typeof item.id === "string" ? item.id : "",
        toolInput: typeof item.input === "string" ? item.input : (JSON.stringify(item.input ?? null, null, 2) ?? ""),
      };
    case "tool_result":
      return {
        type: "tool_result",
        toolId: typeof item.tool_use_id === "string" ? item.tool_use_id : "",
        toolResult: typeof item.content === "string" ? item.content : (JSON.stringify(item.content ?? null) ?? ""),
      };
    default:
      return null;
  }
}

// Texts the agent prints when it has no valid sign-in: "Invalid API key · Please run /login",
// "OAuth token has expired", an HTTP 401 from the model's service.
const AUTH_TEXT = /invalid api key|please run \/login|not logged in|oauth token|authentication_error|authentication failed|\b401\b/i;

/** Auth when the text says so, else the given kind. */
function classify(text: string, otherwise: TurnError["kind"]): TurnError["kind"] {
  return AUTH_TEXT.test(text) ? "auth" : otherwise;
}

function textOf(blocks: ContentBlock[] | null): string {
  return (blocks ?? []).map((b) => (b.type === "text" ? b.text : "")).join("");
}

/**
 * An API failure carried by an assistant line: newer agents name it in `error` ("authentication_failed",
 * "rate_limit", ...), older ones mark the message with `isApiErrorMessage` and put the text in it.
 */
function assistantError(line: Json, blocks: ContentBlock[] | null): TurnError | null {
  const message = isObject(line.message) ? line.message : {};
  const code = typeof line.error === "string" ? line.error : typeof message.error === "string" ? message.error : null;
  const flagged = line.isApiErrorMessage === true || message.isApiErrorMessage === true;
  if (!code && !flagged) return null;
  const text = textOf(blocks) || code || "";
  const kind = code === "authentication_failed" ? "auth" : classify(text, "api");
  return { kind, text };
}

function usageOf(line: Json): TurnUsage {
  const u = isObject(line.usage) ? line.usage : {};
  const usage: TurnUsage = {
    costUsd: num(line.total_cost_usd) ?? num(line.cost_usd),
    inputTokens: num(u.input_tokens),
    outputTokens: num(u.output_tokens),
    cacheReadTokens: num(u.cache_read_input_tokens),
    cacheCreationTokens: num(u.cache_creation_input_tokens),
    durationMs: num(line.duration_ms),
  };
  for (const k of Object.keys(usage) as (keyof TurnUsage)[]) if (usage[k] === undefined) delete usage[k];
  return usage;
}

/** The event a line stands for, or null for lines that are not JSON objects or of another type. */
export function parseStreamLine(line: StreamLine): StreamEvent | null {
  let value: unknown;
  try {
    value = JSON.parse(textOfLine(line));
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  if (value.type === "assistant") {
    const message = isObject(value.message) ? value.message : null;
    const content = message?.content;
    const blocks = Array.isArray(content) ? content.map(toBlock).filter((b): b is ContentBlock => b !== null) : null;
    return { kind: "assistant", blocks, error: assistantError(value, blocks) };
  }
  if (value.type === "result") {
    const result = typeof value.result === "string" ? value.result : null;
    let error: TurnError | null = null;
    if (value.is_error === true) {
      const text = result?.trim() || (typeof value.subtype === "string" ? value.subtype : "");
      error = { kind: classify(text, "result"), text };
    }
    return { kind: "result", result, usage: usageOf(value), error };
  }
  return null;
}

/**
 * The top-level type of a line when it starts with its "type" member, as the agent's lines do; null when
 * it cannot be told without parsing. Lets a batch skip parsing assistant lines a later one replaces.
 */
export function leadingType(line: StreamLine): string | null {
  // The member is near the start: a line's first bytes tell it (a character cut at the end of the
  // sample only changes what the pattern does not look at).
  const head = typeof line === "string" ? line : utf8.decode(line.subarray(0, 64));
  const m = /^\s*\{\s*"type"\s*:\s*"([a-z_]+)"/.exec(head);
  return m ? m[1] : null;
}

/** The content of an assistant message: its non-empty text blocks joined without separator. */
export function contentOf(blocks: ContentBlock[]): string {
  return blocks.map((b) => (b.type === "text" ? b.text : "")).join("");
}
