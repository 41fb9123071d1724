/**
 * Runs `f` before the next paint (a timer where there are no animation frames, as in the tests'
 * document); returns what cancels it.
 */
export const nextFrame: (f: () => void) => () => void =
  typeof requestAnimationFrame === "function"
    ? (f) => {
        const h = requestAnimationFrame(f);
        return () => cancelAnimationFrame(h);
      }
    : (f) => {
        const h = setTimeout(f, 16);
        return () => clearTimeout(h);
      };
