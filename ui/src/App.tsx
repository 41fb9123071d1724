import { useEffect, useState } from "react";
import { AppToaster } from "@/components/app-toaster";
import { CrashBoundary } from "@/components/crash-boundary";
import { MainLayout } from "@/components/layout/main-layout";
import { QuitDialog } from "@/components/quit-dialog";
import { ConnectionBanner } from "@/components/screens/connection-banner";
import { LoadingScreen } from "@/components/screens/loading-screen";
import { NoticeScreen } from "@/components/screens/notice-screen";
import { SetupScreen } from "@/components/screens/setup-screen";
import { SignInScreen } from "@/components/screens/sign-in-screen";
import { ThemeProvider } from "@/components/theme-provider";
import { startApp } from "@/lib/startup";
import { useAuthStore } from "@/stores/auth-store";
import { useConnectionStore } from "@/stores/connection-store";

export type Screen = "loading" | "sign-in" | "setup" | "main";

/**
 * The loading screen stands only until the setup state and the stored session are known. A code
 * being exchanged keeps the sign-in screen (with its spinner) on, so a refused code leaves the form
 * as the person filled it.
 */
export function chooseScreen(setupDone: boolean | null, signedIn: boolean, sessionChecked: boolean): Screen {
  if (setupDone === null || !sessionChecked) return "loading";
  if (!signedIn) return "sign-in";
  return setupDone ? "main" : "setup";
}

function Screens() {
  const [setupDone, setSetupDone] = useState<boolean | null>(null);
  const signedIn = useAuthStore((s) => s.authState !== null);
  const sessionChecked = useAuthStore((s) => s.sessionChecked);
  const link = useConnectionStore((s) => s.link);

  useEffect(() => startApp({ onSetupState: setSetupDone }), []);

  if (link === "quit") return <NoticeScreen notice="quit" />;
  if (link === "refused") return <NoticeScreen notice="restarted" />;
  if (link === "no-token") return <NoticeScreen notice="no-token" />;

  const screen = chooseScreen(setupDone, signedIn, sessionChecked);
  if (screen === "loading") return <LoadingScreen />;
  return (
    <>
      <QuitDialog />
      {screen === "sign-in" && <SignInScreen />}
      {screen === "setup" && <SetupScreen onComplete={() => setSetupDone(true)} />}
      {screen === "main" && <MainLayout />}
    </>
  );
}

export function App() {
  return (
    <CrashBoundary>
      <ThemeProvider>
        <Screens />
        <ConnectionBanner />
        <AppToaster />
      </ThemeProvider>
    </CrashBoundary>
  );
}
