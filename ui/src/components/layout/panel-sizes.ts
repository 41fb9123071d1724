// Default panel sizes in percent. A hidden sidebar's share goes to the panels still shown, in
// proportion to their own defaults.
export const PANEL_DEFAULTS = { left: 10, center: 30, right: 60 } as const;
export const PANEL_LIMITS = {
  left: { min: 5, max: 20 },
  center: { min: 15 },
  right: { min: 30, max: 80 },
} as const;

export function panelSizes(leftVisible: boolean, rightVisible: boolean) {
  const left = leftVisible ? PANEL_DEFAULTS.left : 0;
  const right = rightVisible ? PANEL_DEFAULTS.right : 0;
  const total = left + PANEL_DEFAULTS.center + right;
  const share = (v: number) => Math.round((v / total) * 10000) / 100;
  return { left: share(left), center: share(PANEL_DEFAULTS.center), right: share(right) };
}
