import { CloudSection } from "@/components/deploy/cloud-section";
import { ProjectList } from "@/components/workspace/project-list";

export function LeftSidebar() {
  return (
    <aside className="flex h-full flex-col bg-sidebar text-sidebar-foreground" data-testid="left-sidebar">
      <ProjectList />
      <hr className="border-border" />
      <CloudSection />
    </aside>
  );
}
