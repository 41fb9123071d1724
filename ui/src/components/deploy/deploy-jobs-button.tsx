/** The deploy-jobs button and popover in the preview toolbar. */
export function DeployJobsButton() {
  return null;
}
