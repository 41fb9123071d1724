/** Shown while the user has no project; creating the first one is still to come. */
export function FirstProjectPage() {
  return <div className="h-full w-full" data-slot="first-project-page" />;
}
