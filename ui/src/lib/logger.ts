// The UI logger: silent outside development; in development "[time] [LEVEL] message" to the console.
type Level = "trace" | "debug" | "info" | "warn" | "error";

const sinks: Record<Level, (...args: unknown[]) => void> = {
  trace: (...a) => console.debug(...a),
  debug: (...a) => console.debug(...a),
  info: (...a) => console.info(...a),
  warn: (...a) => console.warn(...a),
  error: (...a) => console.error(...a),
};

function write(level: Level, message: string, context?: Record<string, unknown>) {
  if (!import.meta.env.DEV || import.meta.env.MODE === "test") return;
  const line = `[${new Date().toISOString()}] [${level.toUpperCase()}] ${message}`;
  if (context === undefined) sinks[level](line);
  else sinks[level](line, context);
}

export const logger = {
  trace: (m: string, c?: Record<string, unknown>) => write("trace", m, c),
  debug: (m: string, c?: Record<string, unknown>) => write("debug", m, c),
  info: (m: string, c?: Record<string, unknown>) => write("info", m, c),
  warn: (m: string, c?: Record<string, unknown>) => write("warn", m, c),
  error: (m: string, c?: Record<string, unknown>) => write("error", m, c),
};
