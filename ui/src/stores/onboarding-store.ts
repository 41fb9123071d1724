import { commands } from "@/lib/commands";
import { createStore } from "./create-store";

/** Number of steps of the guided tour; the steps themselves belong to the tour overlay. */
export const TOUR_STEP_COUNT = 4;

export interface OnboardingState {
  active: boolean;
  currentStep: number;
  dontShowAgain: boolean;
  startGuide: () => void;
  nextStep: () => void;
  prevStep: () => void;
  skipGuide: () => void;
  completeGuide: () => void;
  setDontShowAgain: (flag: boolean) => void;
  loadOnboardingState: () => Promise<boolean>;
}

async function markCompleted() {
  try {
    await commands.updatePreferences({ onboarding_completed: true });
  } catch {
    // Silent by design: the tour simply shows again next time.
  }
}

export const useOnboardingStore = createStore<OnboardingState>("onboarding-store", (set, get) => ({
  active: false,
  currentStep: 0,
  dontShowAgain: false,
  startGuide: () => set({ active: true, currentStep: 0, dontShowAgain: false }, false, "startGuide"),
  nextStep: () => {
    const { currentStep } = get();
    if (currentStep < TOUR_STEP_COUNT - 1) set({ currentStep: currentStep + 1 }, false, "nextStep");
    else get().completeGuide();
  },
  prevStep: () => {
    const { currentStep } = get();
    if (currentStep > 0) set({ currentStep: currentStep - 1 }, false, "prevStep");
  },
  skipGuide: () => {
    const { dontShowAgain } = get();
    set({ active: false, currentStep: 0 }, false, "skipGuide");
    if (dontShowAgain) void markCompleted();
  },
  completeGuide: () => get().skipGuide(),
  setDontShowAgain: (flag) => set({ dontShowAgain: flag }, false, "setDontShowAgain"),
  loadOnboardingState: async () => {
    try {
      const prefs = await commands.loadPreferences();
      return prefs.status === "ok" && prefs.data.onboarding_completed === true;
    } catch {
      return false;
    }
  },
}));
