import * as Checkbox from "@radix-ui/react-checkbox";
import { Check } from "lucide-react";
import { useEffect, useLayoutEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { CARD_WIDTH, cardPosition, spotlightBox, TOUR_STEPS, type Box, type Point, type TourStep } from "@/lib/onboarding/tour";
import { focusAgentTerminal } from "@/lib/terminal/focus";
import { useOnboardingStore } from "@/stores/onboarding-store";

function findTarget(step: TourStep): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-onboarding="${step.target}"]`);
}

function boxOf(el: HTMLElement): Box {
  const r = el.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
}

/** The target's box, kept up to date on window resizes and on size changes of the target itself. */
function useTargetBox(step: TourStep): Box | null {
  const [box, setBox] = useState<Box | null>(null);
  useLayoutEffect(() => {
    let el = findTarget(step);
    const measure = () => {
      el = findTarget(step);
      setBox(el ? boxOf(el) : null);
    };
    measure();
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    if (el && observer) observer.observe(el);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [step]);
  return box;
}

function TourCard({ step, index, position }: { step: TourStep; index: number; position: Point }) {
  const { t } = useTranslation();
  const dontShowAgain = useOnboardingStore((s) => s.dontShowAgain);
  const { nextStep, prevStep, skipGuide, setDontShowAgain } = useOnboardingStore.getState();
  const last = index === TOUR_STEPS.length - 1;
  return (
    <div
      role="dialog"
      aria-modal="false"
      aria-labelledby="tour-title"
      aria-describedby="tour-description"
      data-testid="tour-card"
      data-step={index + 1}
      className="fixed z-[9999] rounded-lg border bg-popover p-4 text-popover-foreground shadow-lg tour-card-in"
      style={{ top: position.top, left: position.left, width: CARD_WIDTH }}
    >
      <h2 id="tour-title" className="text-sm font-semibold">
        {t(step.titleKey)}
      </h2>
      <p id="tour-description" className="mt-1.5 text-sm text-muted-foreground">
        {t(step.descriptionKey)}
      </p>
      <div className="mt-4 flex items-center justify-between gap-2">
        <label className="flex cursor-pointer items-center gap-2 text-xs text-muted-foreground">
          <Checkbox.Root
            checked={dontShowAgain}
            onCheckedChange={(v) => setDontShowAgain(v === true)}
            className="flex h-4 w-4 items-center justify-center rounded border border-input data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground"
          >
            <Checkbox.Indicator>
              <Check className="h-3 w-3" />
            </Checkbox.Indicator>
          </Checkbox.Root>
          {t("tour.dontShowAgain")}
        </label>
        <div className="flex gap-2">
          {index === 0 ? (
            <Button variant="ghost" size="sm" onClick={skipGuide}>
              {t("tour.skip")}
            </Button>
          ) : (
            <Button variant="ghost" size="sm" onClick={prevStep}>
              {t("tour.back")}
            </Button>
          )}
          <Button size="sm" onClick={nextStep} autoFocus>
            {last ? t("tour.done") : t("tour.next")}
          </Button>
        </div>
      </div>
    </div>
  );
}

function ActiveTour({ index }: { index: number }) {
  const step = TOUR_STEPS[index];
  const box = useTargetBox(step);
  const [position, setPosition] = useState<Point>({ top: 0, left: 0 });
  const skip = useOnboardingStore((s) => s.skipGuide);

  useLayoutEffect(() => {
    if (box) setPosition(cardPosition(step.side, box, step.padding, { width: window.innerWidth, height: window.innerHeight }));
    else if (step.side === "center") setPosition(cardPosition("center", { top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0 }, 0, { width: window.innerWidth, height: window.innerHeight }));
    // Without a target the card stays where it was.
  }, [box, step]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") useOnboardingStore.getState().skipGuide();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const lit = box ? spotlightBox(box, step.padding) : null;
  return (
    <>
      {lit ? (
        <>
          <div className="fixed inset-0 z-[9998]" onClick={skip} data-testid="tour-backdrop" />
          <div
            aria-hidden="true"
            data-testid="tour-spotlight"
            className="pointer-events-none fixed z-[9998] rounded-lg"
            style={{
              top: lit.top,
              left: lit.left,
              width: lit.width,
              height: lit.height,
              boxShadow: "0 0 0 9999px rgba(0, 0, 0, 0.5)",
              transition: "top 300ms ease, left 300ms ease, width 300ms ease, height 300ms ease",
            }}
          />
        </>
      ) : (
        <div className="fixed inset-0 z-[9998] bg-black/50" onClick={skip} data-testid="tour-backdrop" />
      )}
      <TourCard step={step} index={index} position={position} />
    </>
  );
}

/** The guided tour's spotlight and card, driven by the onboarding store. */
export function TourOverlay() {
  const active = useOnboardingStore((s) => s.active);
  const index = useOnboardingStore((s) => s.currentStep);
  // Give the keyboard back to the terminal when the tour ends.
  useEffect(() => {
    if (!active) focusAgentTerminal();
  }, [active]);
  if (!active || index < 0 || index >= TOUR_STEPS.length) return null;
  return <ActiveTour index={index} />;
}
