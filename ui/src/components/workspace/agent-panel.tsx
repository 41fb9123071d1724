/** The agent panel (terminal or chat) of the centre. The agent selector and terminal are still to come. */
export function AgentPanel() {
  return (
    <div className="flex h-full flex-col" data-slot="agent-panel">
      <div className="min-h-0 flex-1" data-onboarding="terminal" />
    </div>
  );
}
