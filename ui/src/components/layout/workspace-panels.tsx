import { Group, Panel, Separator } from "react-resizable-panels";
import { AgentPanel } from "@/components/workspace/agent-panel";
import { PreviewPanel } from "@/components/workspace/preview-panel";
import { useKeepServersRunning } from "@/hooks/use-keep-servers-running";
import { useUiStore } from "@/stores/ui-store";
import { LeftSidebar } from "./left-sidebar";
import { PANEL_LIMITS, panelSizes } from "./panel-sizes";

const pct = (v: number) => `${v}%`;

/** Project list | agent panel | preview, the sidebars hidden with the separators next to them. */
export function WorkspacePanels() {
  useKeepServersRunning();
  const leftVisible = useUiStore((s) => s.leftSidebarVisible);
  const rightVisible = useUiStore((s) => s.rightSidebarVisible);
  const sizes = panelSizes(leftVisible, rightVisible);
  // A new group per visibility combination gives the remaining panels their proportional sizes;
  // panel contents keep their identity through the stable keys.
  const layoutKey = `${leftVisible ? "L" : ""}C${rightVisible ? "R" : ""}`;
  return (
    <Group orientation="horizontal" className="h-full w-full" id={`workspace-${layoutKey}`} data-testid="workspace-panels">
      {leftVisible && (
        <Panel key="left" id="left" defaultSize={pct(sizes.left)} minSize={pct(PANEL_LIMITS.left.min)} maxSize={pct(PANEL_LIMITS.left.max)}>
          <LeftSidebar />
        </Panel>
      )}
      {leftVisible && <Separator key="left-sep" disabled className="w-px bg-border" />}
      <Panel key="center" id="center" defaultSize={pct(sizes.center)} minSize={pct(PANEL_LIMITS.center.min)}>
        <div className="h-full" data-testid="center-panel">
          <AgentPanel />
        </div>
      </Panel>
      {rightVisible && <Separator key="right-sep" className="w-1 bg-border transition-colors hover:bg-brand/40" />}
      {rightVisible && (
        <Panel key="right" id="right" defaultSize={pct(sizes.right)} minSize={pct(PANEL_LIMITS.right.min)} maxSize={pct(PANEL_LIMITS.right.max)}>
          <div className="h-full" data-testid="right-sidebar">
            <PreviewPanel />
          </div>
        </Panel>
      )}
    </Group>
  );
}
