// The report "Send to agent" gives the coding agent: the problems (kind, where, what) and the last lines
// of server.log, short enough to read at a glance. Everything in it came from the previewed page or the
// server's output, so control characters are removed: typed into a terminal they could otherwise act as
// keys or escape sequences.
import type { PreviewProblem } from "@/lib/types";

export const REPORT_MAX_PROBLEMS = 10;
export const REPORT_LOG_LINES = 15;
const MAX_MESSAGE = 400;

/** The text without control characters other than line feeds and tabs. */
export function plainText(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, "");
}

/** "routes.go:12:2", or the script's path for a page on the preview's own address; null when unknown. */
export function problemPlace(p: PreviewProblem): string | null {
  if (!p.file) return null;
  let file = p.file;
  try {
    const url = new URL(p.file);
    if (url.hostname === "localhost" || url.hostname === "127.0.0.1") file = url.pathname;
  } catch {
    /* a file name, not an address */
  }
  if (p.line == null) return file;
  return p.column == null ? `${file}:${p.line}` : `${file}:${p.line}:${p.column}`;
}

export interface ReportTexts {
  intro: string;
  more: (count: number) => string;
  logHeading: string;
}

export function problemReport(problems: PreviewProblem[], logTail: string[], texts: ReportTexts): string {
  const lines = [texts.intro, ""];
  problems.slice(0, REPORT_MAX_PROBLEMS).forEach((p, i) => {
    const place = problemPlace(p);
    const message = p.message.length > MAX_MESSAGE ? `${p.message.slice(0, MAX_MESSAGE)}…` : p.message;
    lines.push(`${i + 1}. [${p.kind}]${place ? ` ${place}` : ""} ${message}`);
  });
  if (problems.length > REPORT_MAX_PROBLEMS) lines.push(texts.more(problems.length - REPORT_MAX_PROBLEMS));
  const tail = logTail.slice(-REPORT_LOG_LINES);
  if (tail.length > 0) lines.push("", texts.logHeading, ...tail);
  return plainText(lines.join("\n"));
}
