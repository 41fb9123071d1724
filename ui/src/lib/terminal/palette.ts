// The agent terminal's colours and font.
import type { ITerminalOptions } from "@xterm/xterm";

export const TERMINAL_THEME = {
  background: "#0a1a2e",
  foreground: "#e8ddd0",
  cursor: "#e8ddd0",
  selectionBackground: "#e8ddd040",
  black: "#0a1a2e",
  red: "#d46860",
  green: "#8bab6a",
  yellow: "#d4a24e",
  blue: "#7da4c7",
  magenta: "#b88fac",
  cyan: "#6db0a0",
  white: "#e8ddd0",
  brightBlack: "#5a4e42",
  brightRed: "#e07a72",
  brightGreen: "#a0c47e",
  brightYellow: "#e4b65e",
  brightBlue: "#92b8d8",
  brightMagenta: "#cca3bf",
  brightCyan: "#82c4b4",
  brightWhite: "#f5ede4",
} as const;

export const TERMINAL_OPTIONS: ITerminalOptions = {
  theme: TERMINAL_THEME,
  fontSize: 13,
  fontFamily: 'Menlo, Monaco, "Courier New", monospace',
  cursorBlink: true,
};
