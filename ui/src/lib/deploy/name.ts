// The name a deploy is sent with: what the user typed, or the project's slug when nothing is typed,
// brought to the form both hostings accept (lower-case letters, digits and inner hyphens).
export const MAX_DEPLOY_NAME = 56;

export function normaliseDeployName(typed: string, projectSlug: string): string {
  const source = typed.length > 0 ? typed : projectSlug;
  let name = source.toLowerCase().replace(/[^a-z0-9]+/g, "-");
  if (name.startsWith("-")) name = name.slice(1);
  if (name.endsWith("-")) name = name.slice(0, -1);
  name = name.slice(0, MAX_DEPLOY_NAME);
  // A cut right after a separator would leave a trailing hyphen, which no host name may end with.
  return name.endsWith("-") ? name.slice(0, -1) : name;
}

/** Whether the popover shows the normalised name under the field: only when it differs from the input. */
export function showsNameHint(typed: string, projectSlug: string): boolean {
  const source = typed.length > 0 ? typed : projectSlug;
  return normaliseDeployName(typed, projectSlug) !== source.toLowerCase();
}
