/** The name shown in the application menu and the About alert. */
export const APP_DISPLAY_NAME = "talven";
export const APP_VERSION = "0.1.0";
export const TECH_STACK_LINE = "Built with C++20, React and TypeScript";
