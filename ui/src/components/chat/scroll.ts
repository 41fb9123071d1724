// The message list follows new messages only while the user is at (or near) its bottom.

/** How far from the bottom the user may be and still count as following the conversation. */
export const FOLLOW_MARGIN_PX = 50;

export function isScrolledAway(el: Pick<HTMLElement, "scrollHeight" | "scrollTop" | "clientHeight">): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight > FOLLOW_MARGIN_PX;
}

/**
 * Whether a change of the list scrolls to its end: only a change in the number of committed messages or
 * of current blocks does (text growing inside a block does not), and never while the user is away.
 */
export function shouldFollow(
  before: { messages: number; blocks: number },
  after: { messages: number; blocks: number },
  scrolledAway: boolean,
): boolean {
  if (scrolledAway) return false;
  return before.messages !== after.messages || before.blocks !== after.blocks;
}
