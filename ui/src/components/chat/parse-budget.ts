// Parsing markdown is the costly part of showing a reply. One render pass parses blocks until it has spent
// its budget; blocks beyond it show their source as plain text for a frame or so and are parsed in later
// passes. A burst of new blocks (a long session reopened, lines that piled up behind a slow frame) is then
// spread over several frames instead of making one long task.

/** Time one pass may spend before further blocks wait for the next frame; well under a 50 ms long task. */
export const PASS_BUDGET_MS = 8;

export interface ParseBudget {
  /** Whether one more block may be parsed in this pass; the first block of a pass always may. */
  allow(): boolean;
}

/**
 * A budget per pass. `afterPass` runs its callback once the current pass is over (a microtask: React
 * renders a store update synchronously, so the microtask runs after the whole render).
 */
export function createParseBudget(
  now: () => number,
  afterPass: (f: () => void) => void,
  budgetMs = PASS_BUDGET_MS,
): ParseBudget {
  let passStart: number | null = null;
  return {
    allow() {
      const t = now();
      if (passStart === null) {
        passStart = t;
        afterPass(() => {
          passStart = null;
        });
        return true;
      }
      return t - passStart < budgetMs;
    },
  };
}
