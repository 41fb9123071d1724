import type { Project } from "@/lib/types";

/** The chat mode of the agent panel for one project; mounted afresh whenever the project changes. */
export function ChatView({ project }: { project: Project }) {
  return (
    <div className="flex h-full items-center justify-center p-6 text-center text-sm text-muted-foreground" data-slot="chat-view" data-project={project.id}>
      The chat view is coming. Use the terminal mode to talk to the agent meanwhile.
    </div>
  );
}
