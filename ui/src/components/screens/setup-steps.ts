export const SETUP_TOTAL_STEPS = 8;

export const SETUP_TIPS = [
  "talven runs your entire dev environment in one place",
  "You can use multiple AI agents — Codex, Gemini, and more",
  "Each project gets its own isolated workspace",
  "Your code runs locally, nothing is sent to the cloud",
  "You can preview your app in the built-in browser",
  "talven auto-installs all the tools you need",
];

export function setupStepLabel(step: number): string {
  switch (step) {
    case 1:
      return "Preparing workspace";
    case 2:
    case 3:
    case 6:
    case 7:
      return "Installing tools";
    case 4:
    case 5:
      return "Installing extensions";
    case 8:
      return "Finalizing setup";
    default:
      return "Setting up";
  }
}

/** The step shown for a progress report: a finished step already counts as the next one. */
export function displayedSetupStep(currentStep: number, progress: number): number {
  return progress >= 1 ? Math.min(currentStep + 1, SETUP_TOTAL_STEPS) : currentStep;
}
