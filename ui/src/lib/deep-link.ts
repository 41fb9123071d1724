/** The one-time sign-in code carried by a deep link, or null when there is none or the URL is invalid. */
export function codeFromDeepLink(url: unknown): string | null {
  if (typeof url !== "string") return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  const code = parsed.searchParams.get("code");
  return code ? code : null;
}
