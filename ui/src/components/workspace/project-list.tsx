/** The project list of the left sidebar. Its rows, dialogs and server buttons are still to come. */
export function ProjectList() {
  return <div className="min-h-0 flex-1 overflow-auto" data-onboarding="project-sidebar" data-slot="project-list" />;
}
