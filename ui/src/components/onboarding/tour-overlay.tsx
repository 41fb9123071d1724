/** The guided tour's spotlight and card, driven by the onboarding store. Still to come. */
export function TourOverlay() {
  return null;
}
