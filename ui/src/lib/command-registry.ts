// The in-page command registry: the title bar and the menu run entries by id instead of calling
// window functions themselves, so every entry point behaves the same and reports failures the same way.
export interface CommandContext {
  openPreferences: () => void;
  showToast: (message: string, type?: "success" | "error" | "warning" | "info") => void;
}

export interface AppCommand {
  id: string;
  labelKey: string;
  descriptionKey: string;
  group?: string;
  execute: (ctx: CommandContext) => void | Promise<void>;
  isAvailable?: (ctx: CommandContext) => boolean;
}

export type CommandOutcome = { success: true } | { success: false; error: string };

const registry = new Map<string, AppCommand>();

export function registerCommands(entries: AppCommand[]): void {
  for (const e of entries) registry.set(e.id, e);
}

export function getCommand(id: string): AppCommand | undefined {
  return registry.get(id);
}

export function getAllCommands(ctx?: CommandContext): AppCommand[] {
  const all = [...registry.values()];
  return ctx ? all.filter((c) => !c.isAvailable || c.isAvailable(ctx)) : all;
}

export async function executeCommand(id: string, ctx: CommandContext): Promise<CommandOutcome> {
  const cmd = registry.get(id);
  if (!cmd) return { success: false, error: `Command "${id}" not found` };
  if (cmd.isAvailable && !cmd.isAvailable(ctx)) return { success: false, error: `Command "${id}" is not available` };
  try {
    await cmd.execute(ctx);
    return { success: true };
  } catch (e) {
    return { success: false, error: e instanceof Error ? e.message : String(e) };
  }
}

export function clearCommands(): void {
  registry.clear();
}
