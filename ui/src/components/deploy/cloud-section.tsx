/** The cloud workspaces under the project list. Still to come. */
export function CloudSection() {
  return <div className="shrink-0" data-slot="cloud-section" />;
}
