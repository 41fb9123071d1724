import { AlertTriangle } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { logger } from "@/lib/logger";
import { saveEmergencyData } from "@/lib/recovery";

export interface CrashRecord {
  timestamp: number;
  state: { url: string; userAgent: string; timestamp: string };
  crashInfo: { error: string; stack: string; componentStack?: string };
  userAgent: string;
  url: string;
}

export function buildCrashRecord(error: unknown, componentStack: string | null | undefined, now: number): CrashRecord {
  const err = error instanceof Error ? error : new Error(String(error));
  const url = window.location.href;
  const userAgent = navigator.userAgent;
  const crashInfo: CrashRecord["crashInfo"] = {
    error: err.message,
    stack: err.stack || "No stack trace available",
  };
  if (componentStack) crashInfo.componentStack = componentStack;
  return {
    timestamp: now,
    state: { url, userAgent, timestamp: new Date(now).toISOString() },
    crashInfo,
    userAgent,
    url,
  };
}

interface State {
  error: Error | null;
}

export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const err = error instanceof Error ? error : new Error(String(error));
    logger.error("Application crashed", { message: err.message, stack: err.stack });
    const now = Date.now();
    const record = buildCrashRecord(err, info.componentStack, now);
    saveEmergencyData(`crash-${now}`, record, true).catch((e) =>
      logger.error("Saving the crash record failed", { error: e instanceof Error ? e.message : String(e) }),
    );
  }

  private tryAgain = () => this.setState({ error: null });

  render() {
    if (!this.state.error) return this.props.children;
    return <CrashScreen onTryAgain={this.tryAgain} />;
  }
}

function CrashScreen({ onTryAgain }: { onTryAgain: () => void }) {
  const { t } = useTranslation();
  return (
    <main className="flex h-full w-full items-center justify-center bg-background" data-screen="crash">
      <div className="flex w-full max-w-md flex-col items-center gap-4 px-6 text-center">
        <div className="flex h-16 w-16 items-center justify-center rounded-full bg-destructive/10">
          <AlertTriangle className="h-8 w-8 text-destructive" aria-hidden="true" />
        </div>
        <h1 className="text-xl font-semibold">{t("crash.title")}</h1>
        <p className="text-sm text-muted-foreground">{t("crash.description")}</p>
        <Button variant="primary" className="w-full" onClick={() => window.location.reload()}>
          {t("crash.reload")}
        </Button>
        <Button variant="secondary" className="w-full" onClick={onTryAgain}>
          {t("crash.tryAgain")}
        </Button>
      </div>
    </main>
  );
}
