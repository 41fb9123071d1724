// The optional spending limit of one chat session: once the committed turns have cost the budget,
// the next message is refused until the user raises it.
import type { ChatMessage } from "./types";

/** What the committed turns of a session cost, from their result lines; turns without a figure add nothing. */
export function sessionCost(messages: readonly ChatMessage[]): number {
  let total = 0;
  for (const m of messages) total += m.usage?.costUsd ?? 0;
  return total;
}

/** Whether any committed turn reported a cost, so that a total means something. */
export function hasCost(messages: readonly ChatMessage[]): boolean {
  return messages.some((m) => m.usage?.costUsd !== undefined);
}

/** A usable budget from the preference: a positive finite amount, else none. */
export function budgetFrom(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

/** Sending is refused once the session's cost has reached its budget. */
export function budgetReached(messages: readonly ChatMessage[], budget: number | null): boolean {
  return budget !== null && sessionCost(messages) >= budget;
}

export function formatUsd(amount: number): string {
  const digits = amount !== 0 && Math.abs(amount) < 0.1 ? 4 : 2;
  return `$${amount.toFixed(digits)}`;
}
