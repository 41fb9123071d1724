import { AlertTriangle } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { commands } from "@/lib/commands";
import { listen } from "@/lib/ipc";
import type { LocalToolsReport } from "@/lib/types";
import { useAuthStore } from "@/stores/auth-store";
import { LocalToolsOffer } from "./local-tools-offer";
import {
  SETUP_TIP_KEYS,
  SETUP_TOTAL_STEPS,
  displayedSetupStep,
  isAlreadyRunning,
  setupFailureKind,
  setupFailureText,
  setupStepLabelKey,
} from "./setup-steps";

export const SETUP_DONE_DELAY_MS = 500;
export const TIP_INTERVAL_MS = 4000;
export const TIP_FADE_MS = 400;
/** While another run holds the setup: how often to ask whether the tools are verified yet. */
export const SETUP_POLL_MS = 1500;
/** ... and how long without progress before asking to run again (the other run may have ended). */
export const SETUP_QUIET_MS = 10000;

interface SetupProgress {
  current_step: number;
  progress: number;
}

interface Failure {
  type?: string;
  message: string;
}

const delay = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function toolsVerified(): Promise<boolean> {
  try {
    const r = await commands.checkSetup();
    return r.status === "ok" && r.data === true;
  } catch {
    return false;
  }
}

/** The tools already on this computer; null when the search failed. */
async function findLocalTools(): Promise<LocalToolsReport | null> {
  try {
    const r = await commands.findLocalTools();
    return r.status === "ok" ? r.data : null;
  } catch {
    return null;
  }
}

function SetupFailed({
  failure,
  onRetry,
  localTools,
  onLocalToolsChosen,
}: {
  failure: Failure;
  onRetry: () => void;
  localTools: LocalToolsReport | "searching" | null;
  onLocalToolsChosen: () => void;
}) {
  const { t } = useTranslation();
  const signOut = useAuthStore((s) => s.signOut);
  const heading = useRef<HTMLHeadingElement>(null);
  const text = setupFailureText(setupFailureKind(failure.type, failure.message));
  useEffect(() => heading.current?.focus(), []);
  return (
    <div className="flex w-full flex-col items-center gap-5 text-center" data-testid="setup-failed">
      <div className="flex h-14 w-14 items-center justify-center rounded-full bg-destructive/10">
        <AlertTriangle className="h-7 w-7 text-destructive" aria-hidden="true" />
      </div>
      <div role="alert" className="space-y-2">
        <h1 ref={heading} tabIndex={-1} className="text-2xl font-semibold outline-none">
          {t("setup.failed.title")}
        </h1>
        <p className="text-sm" data-testid="setup-failed-reason">
          {t(text.reason)}
        </p>
      </div>
      <ul className="w-full list-disc space-y-1 ps-6 text-start text-sm text-muted-foreground" data-testid="setup-failed-advice">
        {text.advice.map((key) => (
          <li key={key}>{t(key)}</li>
        ))}
      </ul>
      <details className="w-full rounded-md border px-3 py-2 text-start text-sm">
        <summary className="cursor-pointer font-medium">{t("setup.failed.details")}</summary>
        <p className="mt-2 break-words font-mono text-xs text-muted-foreground select-text">
          {t("setup.failed.message", { message: failure.message })}
        </p>
      </details>
      <LocalToolsOffer report={localTools} onChosen={onLocalToolsChosen} />
      <div className="flex w-full flex-col gap-2 sm:flex-row-reverse">
        <Button variant="brand" className="flex-1" onClick={onRetry}>
          {t("setup.failed.retry")}
        </Button>
        <Button variant="outline" className="flex-1" onClick={() => void signOut()}>
          {t("setup.failed.signOut")}
        </Button>
      </div>
    </div>
  );
}

export function SetupScreen({ onComplete }: { onComplete: () => void }) {
  const { t } = useTranslation();
  const [failure, setFailure] = useState<Failure | null>(null);
  const [done, setDone] = useState(false);
  const [labelKey, setLabelKey] = useState(setupStepLabelKey(1));
  const [tipIndex, setTipIndex] = useState(0);
  const [tipVisible, setTipVisible] = useState(true);
  const [step, setStep] = useState(1);
  const [localTools, setLocalTools] = useState<LocalToolsReport | "searching" | null>("searching");
  const running = useRef(false);
  const localToolsAsked = useRef(false);
  const mounted = useRef(true);
  const progressEvents = useRef(0);
  const lastProgressAt = useRef(0);
  const onCompleteRef = useRef(onComplete);
  onCompleteRef.current = onComplete;

  /**
   * Another run holds the setup (this page was reloaded while it ran, and the backend answered the
   * second call at once). Follow that run's progress events until the tools are verified; when it
   * has gone quiet, answer "quiet" so the caller asks again: once the other run has ended, that call
   * runs the setup itself and reports its outcome.
   */
  const followOtherRun = useCallback(async (): Promise<"verified" | "quiet" | "gone"> => {
    lastProgressAt.current = Date.now();
    for (;;) {
      await delay(SETUP_POLL_MS);
      if (!mounted.current) return "gone";
      if (await toolsVerified()) return "verified";
      if (Date.now() - lastProgressAt.current >= SETUP_QUIET_MS) return "quiet";
    }
  }, []);

  const run = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setFailure(null);
    setDone(false);
    setStep(1);
    let failed: Failure | null = null;
    try {
      for (;;) {
        const eventsBefore = progressEvents.current;
        const r = await commands.runSetup();
        if (!mounted.current) return;
        if (r.status === "error") {
          failed =
            typeof r.error === "string"
              ? { message: r.error }
              : { type: r.error.type, message: r.error.message ?? t("setup.failed.unknown") };
          if (!isAlreadyRunning(failed.message)) break;
          failed = null;
        } else if (await toolsVerified()) {
          break;
        } else if (progressEvents.current === eventsBefore && eventsBefore > 0) {
          // Asked again after the other run went quiet, and the backend claims success without
          // any progress: nothing is running any more; go on as the backend says.
          break;
        }
        const outcome = await followOtherRun();
        if (outcome === "gone") return;
        if (outcome === "verified") break;
      }
    } catch (e) {
      failed = { message: e instanceof Error ? e.message : t("setup.failed.unknown") };
    }
    if (!mounted.current) return;
    if (failed) {
      running.current = false;
      console.error("[setup] failed:", failed.type ?? "", failed.message);
      setFailure(failed);
      // The tools already on this computer are the way on when the private toolchain cannot be had.
      if (!localToolsAsked.current) {
        localToolsAsked.current = true;
        void findLocalTools().then((report) => {
          if (mounted.current) setLocalTools(report);
        });
      }
      return;
    }
    setDone(true);
    setTimeout(() => {
      if (mounted.current) onCompleteRef.current();
    }, SETUP_DONE_DELAY_MS);
  }, [followOtherRun, t]);

  useEffect(() => {
    mounted.current = true;
    const unlisten = listen<SetupProgress>("setup-progress", (p) => {
      if (!p || typeof p.current_step !== "number") return;
      progressEvents.current++;
      lastProgressAt.current = Date.now();
      setLabelKey(setupStepLabelKey(p.current_step));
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
        setTipIndex((i) => (i + 1) % SETUP_TIP_KEYS.length);
        setTipVisible(true);
      }, TIP_FADE_MS);
    }, TIP_INTERVAL_MS);
    return () => {
      clearInterval(interval);
      if (fadeTimer) clearTimeout(fadeTimer);
    };
  }, []);

  const shownStep = done ? SETUP_TOTAL_STEPS : step;
  const label = done ? t("setup.done") : t(labelKey);

  return (
    <main className="flex h-full w-full items-center justify-center overflow-y-auto bg-background p-6" data-screen="setup">
      <div className="flex w-full max-w-lg flex-col items-center gap-4 text-center">
        {failure ? (
          <SetupFailed
            failure={failure}
            onRetry={() => void run()}
            localTools={localTools}
            onLocalToolsChosen={() => onCompleteRef.current()}
          />
        ) : (
          <>
            <div>
              <h1 className="text-2xl font-semibold">{t("setup.title")}</h1>
              <p className="mt-1 text-sm text-muted-foreground">{t("setup.subtitle")}</p>
            </div>
            <div className="flex items-center gap-2" aria-hidden="true">
              <Spinner className="h-5 w-5 text-brand" />
              <span className="font-medium tabular-nums" data-testid="setup-counter">
                {shownStep}/{SETUP_TOTAL_STEPS}
              </span>
            </div>
            <p className="text-sm" data-testid="setup-label" aria-hidden="true">
              {label}
            </p>
            {/* One sentence for screen readers, announced as the steps advance. */}
            <p role="status" aria-live="polite" className="sr-only" data-testid="setup-announcement">
              {t("setup.progress", { step: shownStep, total: SETUP_TOTAL_STEPS, label })}
            </p>
            <div className="flex h-10 items-center justify-center">
              <p
                className="text-sm text-muted-foreground transition-opacity duration-[400ms]"
                style={{ opacity: tipVisible ? 1 : 0 }}
                data-testid="setup-tip"
              >
                {t(SETUP_TIP_KEYS[tipIndex])}
              </p>
            </div>
          </>
        )}
      </div>
    </main>
  );
}
