// The guided tour: its four steps, where each step's card goes, and when the tour starts.

export type CardSide = "top" | "bottom" | "left" | "right" | "center";

export interface TourStep {
  target: string;
  side: CardSide;
  titleKey: string;
  descriptionKey: string;
  padding: number;
}

export const TOUR_STEPS: readonly TourStep[] = [
  { target: "terminal", side: "right", titleKey: "tour.terminal.title", descriptionKey: "tour.terminal.description", padding: 8 },
  { target: "agent-selector", side: "bottom", titleKey: "tour.agentSelector.title", descriptionKey: "tour.agentSelector.description", padding: 8 },
  { target: "preview-panel", side: "left", titleKey: "tour.preview.title", descriptionKey: "tour.preview.description", padding: 8 },
  { target: "project-sidebar", side: "right", titleKey: "tour.projects.title", descriptionKey: "tour.projects.description", padding: 8 },
];

export const CARD_WIDTH = 320;
const GAP = 12;

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
  height: number;
}

export interface Point {
  top: number;
  left: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

/** Where the card opens beside the target box; kept inside the window for every side but center. */
export function cardPosition(side: CardSide, box: Box, padding: number, win: { width: number; height: number }): Point {
  let p: Point;
  switch (side) {
    case "center":
      return { top: win.height / 2 - 80, left: win.width / 2 - CARD_WIDTH / 2 };
    case "right":
      p = { top: box.top + box.height / 2 - 60, left: box.right + padding + GAP };
      break;
    case "left":
      p = { top: box.top + box.height / 2 - 60, left: box.left - padding - GAP - CARD_WIDTH };
      break;
    case "bottom":
      p = { top: box.bottom + padding + GAP, left: box.left + box.width / 2 - CARD_WIDTH / 2 };
      break;
    case "top":
      p = { top: box.top - padding - GAP - 140, left: box.left + box.width / 2 - CARD_WIDTH / 2 };
      break;
  }
  return { top: clamp(p.top, 8, win.height - 200), left: clamp(p.left, 8, win.width - 340) };
}

/** The box of the target enlarged by the spotlight padding on every side. */
export function spotlightBox(box: Box, padding: number): Box {
  return {
    top: box.top - padding,
    left: box.left - padding,
    bottom: box.bottom + padding,
    right: box.right + padding,
    width: box.width + 2 * padding,
    height: box.height + 2 * padding,
  };
}

export const TOUR_START_DELAY_MS = 1500;

/**
 * The tour's start rule, run once per main layout, the first time the project list is loaded: with
 * projects, and unless the user asked not to see it again, it starts after a short pause. Returns a
 * cancel function for when the layout goes away first.
 */
export function scheduleTourStart(opts: {
  projectCount: number;
  isCompleted: () => Promise<boolean>;
  start: () => void;
  delayMs?: number;
}): () => void {
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (opts.projectCount > 0) {
    void opts.isCompleted().then((completed) => {
      if (!completed && !cancelled) timer = setTimeout(opts.start, opts.delayMs ?? TOUR_START_DELAY_MS);
    });
  }
  return () => {
    cancelled = true;
    if (timer) clearTimeout(timer);
  };
}
