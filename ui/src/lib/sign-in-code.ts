// What a person pastes into the sign-in field: the bare one-time code, or the whole link the sign-in
// page hands back (talven://auth?code=...), often with stray spaces, quotes or angle brackets picked up
// while copying. The result is the code to exchange, or null when the text carries none.
import { codeFromDeepLink } from "./deep-link";

const WRAPPERS = /^[\s"'<>`]+|[\s"'<>`]+$/g;

export type PastedCode = { code: string } | { error: "empty" | "no-code" };

export function codeFromPastedText(text: string): PastedCode {
  const cleaned = text.replace(WRAPPERS, "");
  if (!cleaned) return { error: "empty" };
  // Anything that names a scheme is a link: only its `code` parameter counts.
  if (/^[a-z][a-z0-9+.-]*:/i.test(cleaned)) {
    const code = codeFromDeepLink(cleaned);
    return code ? { code } : { error: "no-code" };
  }
  // The query part alone ("code=abc" or "?code=abc&x=1").
  if (/^\??code=/i.test(cleaned)) {
    const code = new URLSearchParams(cleaned.replace(/^\?/, "")).get("code");
    return code ? { code } : { error: "no-code" };
  }
  // A bare code has no spaces; text with spaces is a sentence copied by mistake.
  if (/\s/.test(cleaned)) return { error: "no-code" };
  return { code: cleaned };
}
