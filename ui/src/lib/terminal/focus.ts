// The mounted agent terminal registers how to focus it, so dialogs can hand the keyboard back to it
// when they close instead of to the button that opened them.
let current: (() => void) | null = null;

export function registerTerminalFocus(focus: () => void): () => void {
  current = focus;
  return () => {
    if (current === focus) current = null;
  };
}

/** Focuses the agent terminal; false when none is mounted. */
export function focusAgentTerminal(): boolean {
  if (!current) return false;
  current();
  return true;
}
