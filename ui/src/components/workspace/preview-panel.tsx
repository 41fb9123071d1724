/** The live preview of the active project. Its toolbar and frame are still to come. */
export function PreviewPanel() {
  return <div className="h-full" data-slot="preview-panel" />;
}
