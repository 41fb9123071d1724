import { beforeEach, describe, expect, it } from "vitest";
import { FakeTransport, flush, installFakeTransport } from "@/test/fake-transport";
import { useOnboardingStore } from "./onboarding-store";

let fake: FakeTransport;
const store = () => useOnboardingStore.getState();

beforeEach(() => {
  fake = installFakeTransport();
  fake.ok("load_preferences", { theme: "dark", language: "fr" }).ok("save_preferences", null);
  fake.ok("update_preferences", { theme: "dark", language: "fr", onboarding_completed: true });
  useOnboardingStore.setState({ active: false, currentStep: 0, dontShowAgain: true });
});

describe("onboarding store", () => {
  it("starting always clears the don't-show-again flag", () => {
    store().startGuide();
    expect(store()).toMatchObject({ active: true, currentStep: 0, dontShowAgain: false });
  });

  it("walks the steps and completes from the last one, persisting only when asked to", async () => {
    store().startGuide();
    store().prevStep();
    expect(store().currentStep).toBe(0);
    store().nextStep();
    store().nextStep();
    store().nextStep();
    expect(store().currentStep).toBe(3);
    store().nextStep();
    expect(store()).toMatchObject({ active: false, currentStep: 0 });
    await flush();
    expect(fake.callsOf("update_preferences")).toHaveLength(0);

    store().startGuide();
    store().setDontShowAgain(true);
    store().skipGuide();
    await flush();
    expect(fake.callsOf("update_preferences")[0].args.patch).toEqual({ onboarding_completed: true });
  });

  it("answers completed only for a loaded true", async () => {
    expect(await store().loadOnboardingState()).toBe(false);
    fake.ok("load_preferences", { theme: "system", language: null, onboarding_completed: true });
    expect(await store().loadOnboardingState()).toBe(true);
    fake.reject("load_preferences", "Failed to read preferences file: denied");
    expect(await store().loadOnboardingState()).toBe(false);
  });
});
