export const SETUP_TOTAL_STEPS = 8;

/** Catalogue keys of the tips, shown in this order and then from the start again. */
export const SETUP_TIP_KEYS = ["setup.tip.1", "setup.tip.2", "setup.tip.3", "setup.tip.4", "setup.tip.5", "setup.tip.6"] as const;

/** The catalogue key of the label shown for the backend's current step number. */
export function setupStepLabelKey(step: number): string {
  switch (step) {
    case 1:
      return "setup.step.preparing";
    case 2:
    case 3:
    case 6:
    case 7:
      return "setup.step.tools";
    case 4:
    case 5:
      return "setup.step.extensions";
    case 8:
      return "setup.step.finalizing";
    default:
      return "setup.step.default";
  }
}

/** The step shown for a progress report: a finished step already counts as the next one. */
export function displayedSetupStep(currentStep: number, progress: number): number {
  return progress >= 1 ? Math.min(currentStep + 1, SETUP_TOTAL_STEPS) : currentStep;
}

export type SetupFailureKind = "network" | "disk" | "other";

const DISK = /no space|enospc|disk (is )?full|not enough (free )?(disk )?space|quota/i;
const NETWORK = /download|connect|resolve|timed? ?out|network|proxy|ssl|tls|certificate|\bhttps?\b|host/i;

/** What kind of trouble a setup failure is, to give advice a person can act on. */
export function setupFailureKind(type: string | undefined, message: string): SetupFailureKind {
  if (DISK.test(message)) return "disk";
  if (type === "NetworkError" || NETWORK.test(message)) return "network";
  return "other";
}

/** Catalogue keys of the reason and the advice for a kind of failure. */
export function setupFailureText(kind: SetupFailureKind): { reason: string; advice: string[] } {
  switch (kind) {
    case "network":
      return { reason: "setup.failed.reason.network", advice: ["setup.failed.advice.connection", "setup.failed.advice.proxy", "setup.failed.advice.retry"] };
    case "disk":
      return { reason: "setup.failed.reason.disk", advice: ["setup.failed.advice.disk", "setup.failed.advice.retry"] };
    default:
      return {
        reason: "setup.failed.reason.other",
        advice: ["setup.failed.advice.connection", "setup.failed.advice.proxy", "setup.failed.advice.disk", "setup.failed.advice.retry"],
      };
  }
}

/** A rejection that says another setup run holds the work (a page reloaded while it ran). */
export function isAlreadyRunning(message: string): boolean {
  return /already running|in progress/i.test(message);
}
