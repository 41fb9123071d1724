import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { commands } from "@/lib/commands";
import { listen } from "@/lib/ipc";
import { SETUP_TIPS, SETUP_TOTAL_STEPS, displayedSetupStep, setupStepLabel } from "./setup-steps";

export const SETUP_DONE_DELAY_MS = 500;
export const TIP_INTERVAL_MS = 4000;
export const TIP_FADE_MS = 400;

interface SetupProgress {
  current_step: number;
  progress: number;
}

export function SetupScreen({ onComplete }: { onComplete: () => void }) {
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const [label, setLabel] = useState("Preparing workspace");
  const [tipIndex, setTipIndex] = useState(0);
  const [tipVisible, setTipVisible] = useState(true);
  const [step, setStep] = useState(1);
  const running = useRef(false);
  const mounted = useRef(true);
  const onCompleteRef = useRef(onComplete);
  onCompleteRef.current = onComplete;

  const run = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setError(null);
    setDone(false);
    setStep(1);
    let failure: { type?: string; message: string } | null = null;
    try {
      const r = await commands.runSetup();
      if (r.status === "error") {
        failure =
          typeof r.error === "string"
            ? { message: r.error }
            : { type: r.error.type, message: r.error.message ?? "Unknown error" };
      }
    } catch (e) {
      failure = { message: e instanceof Error ? e.message : "Unknown error" };
    }
    if (!mounted.current) return;
    if (failure) {
      running.current = false;
      console.error("[setup] failed:", failure.type ?? "", failure.message);
      setError(`Setup failed: ${failure.message}`);
      return;
    }
    setDone(true);
    setTimeout(() => {
      if (mounted.current) onCompleteRef.current();
    }, SETUP_DONE_DELAY_MS);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const unlisten = listen<SetupProgress>("setup-progress", (p) => {
      if (!p || typeof p.current_step !== "number") return;
      setLabel(setupStepLabel(p.current_step));
      setStep(displayedSetupStep(p.current_step, Number(p.progress) || 0));
    });
    void run();
    return () => {
      mounted.current = false;
      unlisten();
    };
  }, [run]);

  useEffect(() => {
    let fadeTimer: ReturnType<typeof setTimeout> | undefined;
    const interval = setInterval(() => {
      setTipVisible(false);
      fadeTimer = setTimeout(() => {
        setTipIndex((i) => (i + 1) % SETUP_TIPS.length);
        setTipVisible(true);
      }, TIP_FADE_MS);
    }, TIP_INTERVAL_MS);
    return () => {
      clearInterval(interval);
      if (fadeTimer) clearTimeout(fadeTimer);
    };
  }, []);

  return (
    <div className="flex h-full w-full items-center justify-center bg-background" data-screen="setup">
      <div className="flex w-full max-w-lg flex-col items-center gap-4 px-6 text-center">
        {error ? (
          <>
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
            <Button variant="brand" onClick={() => void run()}>
              Retry
            </Button>
          </>
        ) : (
          <>
            <div>
              <h1 className="text-2xl font-semibold">Setting up your environment</h1>
              <p className="mt-1 text-sm text-muted-foreground">This may take a minute</p>
            </div>
            <div className="flex items-center gap-2">
              <Spinner className="h-5 w-5 text-brand" />
              <span className="font-medium tabular-nums" data-testid="setup-counter">
                {done ? SETUP_TOTAL_STEPS : step}/{SETUP_TOTAL_STEPS}
              </span>
            </div>
            <p className="text-sm" data-testid="setup-label">
              {done ? "Done" : label}
            </p>
            <div className="flex h-10 items-center justify-center">
              <p
                className="text-sm text-muted-foreground transition-opacity duration-[400ms]"
                style={{ opacity: tipVisible ? 1 : 0 }}
                data-testid="setup-tip"
              >
                {SETUP_TIPS[tipIndex]}
              </p>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
