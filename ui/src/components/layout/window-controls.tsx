import { Copy, Maximize2, Minimize2, Minus, Square, X } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { useCommandContext } from "@/hooks/use-command-context";
import { executeCommand } from "@/lib/command-registry";
import { windowApi } from "@/lib/ipc/plugins";

function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    windowApi.isMaximized().then(
      (v) => alive && setMaximized(!!v),
      () => {},
    );
    const unlisten = windowApi.onResized((p) => {
      if (p && typeof p.maximized === "boolean") setMaximized(p.maximized);
    });
    return () => {
      alive = false;
      unlisten();
    };
  }, []);
  return maximized;
}

function useRun() {
  const ctx = useCommandContext();
  return async (id: string) => {
    const outcome = await executeCommand(id, ctx);
    if (!outcome.success) toast.error(outcome.error);
  };
}

async function toggleMaximize(run: (id: string) => Promise<void>) {
  try {
    if (await windowApi.isMaximized()) await windowApi.unmaximize();
    else await windowApi.maximize();
  } catch {
    await run("window-toggle-maximize");
  }
}

/** Minimise, maximise/restore and close, at the right end of the bar on Windows. */
export function WindowsWindowControls() {
  const maximized = useMaximized();
  const run = useRun();
  const base = "inline-flex h-8 w-12 items-center justify-center transition-colors";
  return (
    <div className="flex h-8">
      <button type="button" className={`${base} hover:bg-accent`} title="Minimize" aria-label="Minimize window" onClick={() => void run("window-minimize")}>
        <Minus className="h-4 w-4" />
      </button>
      <button
        type="button"
        className={`${base} hover:bg-accent`}
        title={maximized ? "Restore" : "Maximize"}
        aria-label={maximized ? "Restore window" : "Maximize window"}
        onClick={() => void toggleMaximize(run)}
      >
        {maximized ? <Copy className="h-3.5 w-3.5" /> : <Square className="h-3.5 w-3.5" />}
      </button>
      <button type="button" className={`${base} hover:bg-destructive hover:text-white`} title="Close" aria-label="Close window" onClick={() => void run("window-close")}>
        <X className="h-4 w-4" />
      </button>
    </div>
  );
}

/** The three round buttons at the left on macOS; holding Alt turns full screen into maximise. */
export function MacWindowControls() {
  const run = useRun();
  const [alt, setAlt] = useState(false);
  useEffect(() => {
    const down = (e: KeyboardEvent) => e.key === "Alt" && setAlt(true);
    const up = (e: KeyboardEvent) => e.key === "Alt" && setAlt(false);
    const blur = () => setAlt(false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, []);

  const fullscreen = async () => {
    if (alt) return toggleMaximize(run);
    let isFull = false;
    try {
      isFull = await windowApi.isFullscreen();
    } catch {
      // Treat as windowed.
    }
    await run(isFull ? "window-exit-fullscreen" : "window-fullscreen");
  };

  const dot = "group inline-flex h-3 w-3 items-center justify-center rounded-full";
  return (
    <div className="flex items-center gap-2 px-3">
      <button type="button" className={`${dot} bg-[#ff5f57]`} title="Close" aria-label="Close window" onClick={() => void run("window-close")}>
        <X className="h-2 w-2 opacity-0 group-hover:opacity-70" />
      </button>
      <button type="button" className={`${dot} bg-[#febc2e]`} title="Minimize" aria-label="Minimize window" onClick={() => void run("window-minimize")}>
        <Minus className="h-2 w-2 opacity-0 group-hover:opacity-70" />
      </button>
      <button
        type="button"
        className={`${dot} bg-[#28c840]`}
        title={alt ? "Maximize" : "Enter Fullscreen"}
        aria-label={alt ? "Maximize window" : "Enter fullscreen"}
        onClick={() => void fullscreen()}
      >
        {alt ? <Maximize2 className="h-2 w-2 opacity-0 group-hover:opacity-70" /> : <Minimize2 className="h-2 w-2 rotate-90 opacity-0 group-hover:opacity-70" />}
      </button>
    </div>
  );
}
